#pragma once

#include "BundleHost.h"

#include <functional>
#include <set>

// Pieces shared by the groups of checks behind `varnolt check`. Every
// function runs on the host's message thread unless it says otherwise.
namespace varnolt::host::check
{
class Checks
{
public:
    void add (const juce::String& name, bool ok, const juce::String& detail);
    // A check that cannot run here (no display, no /proc) is neither passed
    // nor failed: "ok" is null, "skipped" true, and `skipped` names it.
    void skip (const juce::String& name, const juce::String& why);
    // Adds `name` with the problems found, or with `success` when there are none.
    void addOutcome (const juce::String& name, const juce::StringArray& problems, const juce::String& success);

    juce::Array<juce::var> list;
    juce::StringArray failures;
    juce::StringArray skipped; // "name (why)"
};

// The plug-in's own parameters, without the wrapper's bypass and program ones.
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin);
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

// Parameter changes reach a hosted VST3 processor with the next process call.
void runSilentBlock (juce::AudioPluginInstance& plugin, int samples = 512);
bool allFinite (const juce::AudioBuffer<float>& buffer, int numSamples);

// Lets the host's message loop run for `ms` (the plug-in's answers to the
// host arrive through it).
void pumpMessages (int ms);
// Pumps until `condition` holds or `ms` pass; returns the last answer.
bool pumpUntil (const std::function<bool()>& condition, int ms);

// The TCP ports this process listens on: with one instance loaded, its
// remote server's.
std::set<int> ownListeningPorts();
// GET `path` from the server on 127.0.0.1:`port`; the parsed JSON body, or
// a void var when there is no answer or no JSON.
juce::var fetchJson (int port, const juce::String& path);

// One round of a strict validator's restore test: a random legal setting
// saved, every parameter set to a random value (seed 1: exactly 0.5), the
// state restored. Empty when every parameter reads back its saved value
// from the host's side, else the first that does not.
juce::String restoreOverRandomValues (juce::AudioPluginInstance& plugin, int seed);

// The groups of checks.
// `serverPort` is the instance's remote server (0: none seen); through it a
// check can ask the plug-in what it measured.
void checkPassThrough (juce::AudioPluginInstance& plugin, int serverPort, Checks& checks);
void checkStateRoundTrip (juce::AudioPluginInstance& plugin, Checks& checks);
void checkTextRoundTrip (juce::AudioPluginInstance& plugin, Checks& checks);
void checkSwitchSnaps (juce::AudioPluginInstance& plugin, int serverPort, Checks& checks);
void checkManyInstances (const juce::File& bundle, Checks& checks);
void checkEditorWhileProcessing (juce::AudioPluginInstance& plugin, Checks& checks, bool withEditor);
} // namespace varnolt::host::check

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The whole-bundle check behind `varnolt check`: loads the plug-in as a host
// does, describes it, and tests audio, programs, state and editor.
namespace varnolt::host
{
struct CheckOutcome
{
    juce::var report;          // everything found, as JSON
    juce::StringArray failures; // one line per failed check; empty when all passed
    juce::StringArray skipped;  // the checks that could not run here, with why
};

// Must be called on the message thread. The editor is only opened when
// `withEditor` is set (a display exists); that runs the message loop, which a
// process can do once.
CheckOutcome checkBundle (const juce::File& bundle, bool withEditor);
} // namespace varnolt::host

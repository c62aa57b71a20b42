#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads a built .vst3 bundle through JUCE's VST3 hosting, the way a DAW does.
namespace varnolt::host
{
struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// Returns an instance prepared for the rate and block size, or sets `error`.
// Must be called on the message thread.
LoadedPlugin loadBundle (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

// A play head whose transport state the caller sets.
class ManualPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override;

    std::atomic<bool> playing { false };
    std::atomic<juce::int64> samplePosition { 0 };
};

// False for the parameters the VST3 wrapper adds (bypass, program list).
bool isOwnParameter (juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter& parameter);

// Everything the host sees of the plug-in, as JSON.
juce::var describe (juce::AudioPluginInstance& plugin, const juce::PluginDescription& description);

// Runs one block through the plug-in in place.
void processBlock (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer);
} // namespace varnolt::host

#pragma once

#include "../common/DemoProgram.h"
#include "AudioInput.h"

#include <memory>

// Where the audio of demo and play comes from: the generated programme, or a
// file read through the same input as scan reads it (standard input too).
// Thread contract: built on the main thread, then read by the player's
// thread alone until it has stopped.
namespace varnolt::cli
{
class LiveSource
{
public:
    virtual ~LiveSource() = default;
    virtual double getSampleRate() const = 0;
    // Channels read gives (at least 2: a mono file is one channel, padded).
    virtual int getNumChannels() const = 0;
    // The length of one pass in samples, or -1 when not known before the end
    // (standard input).
    virtual juce::int64 getLength() const = 0;
    // Up to n samples of every channel, in order; 0 at the end of the pass.
    virtual int read (juce::AudioBuffer<float>& buffer, int n) = 0;
    // Back to the start for the next pass; false when that cannot be done.
    virtual bool rewind() = 0;
    // The damage of the first pass that found any (before a pass has ended,
    // what was found so far); empty when none.
    virtual juce::String getDamage() const { return {}; }
};

class ProgramSource : public LiveSource
{
public:
    explicit ProgramSource (varnolt::demo::StereoProgram p) : program (std::move (p)) {}
    double getSampleRate() const override { return program.sampleRate; }
    int getNumChannels() const override { return 2; }
    juce::int64 getLength() const override { return (juce::int64) program.size(); }
    int read (juce::AudioBuffer<float>& buffer, int n) override;
    bool rewind() override;

private:
    varnolt::demo::StereoProgram program;
    juce::int64 position = 0;
};

class FileSource : public LiveSource
{
public:
    // `name` as given ("-" for standard input); `input` opened from it.
    FileSource (const juce::String& name, std::unique_ptr<AudioInput> input);
    double getSampleRate() const override { return input->getSampleRate(); }
    int getNumChannels() const override { return juce::jmax (2, input->getNumChannels()); }
    juce::int64 getLength() const override { return input->getExpectedLength(); }
    int read (juce::AudioBuffer<float>& buffer, int n) override;
    bool rewind() override;
    juce::String getDamage() const override { return damage.isNotEmpty() ? damage : input->getDamage(); }
    const AudioInput& getInput() const { return *input; }

private:
    juce::String name;
    std::unique_ptr<AudioInput> input;
    juce::String damage;
};
} // namespace varnolt::cli

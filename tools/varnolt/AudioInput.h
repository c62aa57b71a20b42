#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Opens audio files for measuring and reads them as stereo: a mono file feeds
// both sides, a file with more channels gives its first two.
namespace varnolt::cli
{
class AudioInput
{
public:
    // Returns null with a one-line reason in `error` when the file cannot be
    // measured. Any thread; each input is then used by one thread at a time.
    static std::unique_ptr<AudioInput> open (const juce::File& file, juce::String& error);

    double getSampleRate() const noexcept { return reader->sampleRate; }
    int getNumChannels() const noexcept { return (int) reader->numChannels; }
    juce::int64 getLengthInSamples() const noexcept { return reader->lengthInSamples; }
    // How the channels were mapped, when that is not plain stereo.
    const juce::String& getNote() const noexcept { return note; }

    // Reads n samples from `start` into channels 0 and 1 of `buffer`.
    void readStereo (juce::AudioBuffer<float>& buffer, juce::int64 start, int n);

private:
    AudioInput() = default;

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String note;
};
} // namespace varnolt::cli

#include "AudioInput.h"

#include "engines/Loudness.h"

namespace varnolt::cli
{
namespace
{
// Built once, under the guarantee that a function-local static is
// initialised by exactly one thread: scan opens files on several at once.
// Creating readers afterwards only reads the list of formats.
juce::AudioFormatManager& formats()
{
    struct BasicFormats : juce::AudioFormatManager
    {
        BasicFormats() { registerBasicFormats(); }
    };
    static BasicFormats manager;
    return manager;
}

// The smallest header an uncompressed file can have in front of its samples.
constexpr juce::int64 kMinimalHeaderBytes = 44;
} // namespace

std::unique_ptr<AudioInput> AudioInput::open (const juce::File& file, juce::String& error)
{
    if (file.isDirectory())
    {
        error = "is a directory";
        return {};
    }
    if (! file.existsAsFile())
    {
        error = "no such file";
        return {};
    }
    const auto fileSize = file.getSize();
    if (fileSize == 0)
    {
        error = "is empty";
        return {};
    }

    auto stream = file.createInputStream();
    if (stream == nullptr || stream->failedToOpen())
    {
        error = "cannot be opened for reading";
        return {};
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (std::move (stream)));
    if (reader == nullptr)
    {
        error = "is not a readable audio file (WAV, AIFF, FLAC or Ogg Vorbis)";
        return {};
    }
    if (reader->numChannels < 1)
    {
        error = "has no audio channels";
        return {};
    }
    if (! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 1536000.0))
    {
        error = "has an unusable sample rate (" + juce::String (reader->sampleRate) + " Hz)";
        return {};
    }
    if (! qvr::master::Loudness::acceptsRate (reader->sampleRate))
    {
        error = "has a sample rate of " + juce::String (juce::roundToInt (reader->sampleRate)) + " Hz; loudness is measured from "
            + juce::String ((int) qvr::master::Loudness::kLowestRate) + " Hz up";
        return {};
    }
    if (reader->lengthInSamples <= 0)
    {
        error = "holds no audio";
        return {};
    }

    // Uncompressed readers pad a short file with silence; a header that
    // promises more sample data than the file holds means it was cut off.
    const auto formatName = reader->getFormatName();
    if ((formatName.startsWith ("WAV") || formatName.startsWith ("AIFF")) && reader->bitsPerSample > 0)
    {
        const auto payload = reader->lengthInSamples * (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);
        if (payload + kMinimalHeaderBytes > fileSize)
        {
            error = "is truncated (its header promises " + juce::String (payload) + " bytes of audio, the file has "
                  + juce::String (fileSize) + " bytes)";
            return {};
        }
    }

    std::unique_ptr<AudioInput> input (new AudioInput());
    if (reader->numChannels == 1)
        input->note = "mono, measured on both sides";
    else if (reader->numChannels > 2)
        input->note = juce::String ((int) reader->numChannels) + " channels, measured the first two";
    input->reader = std::move (reader);
    return input;
}

void AudioInput::readStereo (juce::AudioBuffer<float>& buffer, juce::int64 start, int n)
{
    jassert (buffer.getNumChannels() >= 2 && buffer.getNumSamples() >= n);
    float* dest[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    // A reader with fewer channels zeroes the rest; a failed read leaves silence.
    if (! reader->read (dest, 2, start, n))
        buffer.clear (0, n);
    if (reader->numChannels == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
}
} // namespace varnolt::cli

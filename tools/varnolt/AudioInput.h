#pragma once

#include "ChannelWeights.h"
#include "DamageList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// Decodes the first audio stream of any file FFmpeg's libraries read, in
// order from the start, to float samples of every channel, with the exact
// length the file holds (encoder delay and padding removed), and keeps
// account of damage: read and decode errors, a stream that ends before its
// header says, and float samples no recording holds (NaN, infinite, or
// beyond +60 dBFS; those are read as silence).
// Thread contract: any thread may open one; each input is then used by one
// thread at a time.
namespace varnolt::cli
{
struct MediaDecoder;

class AudioInput
{
public:
    // `name` is a path, or "-" for standard input. Returns null with a
    // one-line reason in `error` when nothing can be measured. A one-channel
    // file is measured as one channel unless `dualMono`.
    static std::unique_ptr<AudioInput> open (const juce::String& name, juce::String& error, bool dualMono = false);
    ~AudioInput();

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return channels; }
    const ChannelPlan& getPlan() const noexcept { return plan; }
    // The length the container states, in samples; -1 when it states none
    // (a stream, or a format that only estimates it).
    juce::int64 getExpectedLength() const noexcept { return expected; }
    // The expected length, or for a stream the samples decoded so far.
    juce::int64 getLengthInSamples() const noexcept { return expected >= 0 ? expected : decoded; }
    juce::int64 getSamplesRead() const noexcept { return delivered; }
    // How the channels are measured, when that is not plain stereo.
    juce::String getNote() const;

    // Reads up to n samples of every channel into the first
    // getNumChannels() channels of `buffer`; fewer only at the end (0 then).
    int read (juce::AudioBuffer<float>& buffer, int n);

    // The damage found so far; after read has returned 0, the whole file's
    // (including a length that differs from the header's). Empty when none.
    const juce::String& getDamage() const noexcept { return damage; }

    // For the commands that play a file: n samples from `start` as left and
    // right (a mono file on both sides), silence past the end. Reading
    // from an earlier position starts the file again.
    void readStereo (juce::AudioBuffer<float>& buffer, juce::int64 start, int n);

private:
    AudioInput() = default;
    bool refill();
    // The decoder's frame into `pending` (damage noted); false when it gave
    // nothing to deliver.
    bool takeFrame();
    // Reads the next packet and sends it to the decoder, or starts the flush
    // at the end of the input.
    void feedDecoder();
    // See DamageList::add.
    void noteDamage (juce::int64 at, const juce::String& cause, const juce::String& text);
    void checkLength();
    void takeStatedLength (const MediaDecoder& decoder);
    juce::String where (juce::int64 sample) const;
    juce::String clock (juce::int64 sample) const;

    juce::String url;
    bool dualMono = false;
    std::unique_ptr<MediaDecoder> decoder;
    double sampleRate = 0.0;
    int channels = 0;
    ChannelPlan plan;
    juce::int64 expected = -1, decoded = 0, delivered = 0;
    int lengthSlack = 0;              // how much shorter than expected a lossy stream may end
    bool endsAtStatedLength = false;  // samples past `expected` are padding
    juce::AudioBuffer<float> pending; // decoded, not yet read
    int pendingStart = 0, pendingCount = 0;
    bool ended = false;
    juce::String damage;
    DamageList damages;
    juce::int64 badSamples = 0, firstBad = -1;
    int firstBadChannel = 0;
    juce::AudioBuffer<float> wide; // readStereo's every-channel block
};
} // namespace varnolt::cli

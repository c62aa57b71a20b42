#include "AudioInput.h"
#include "ContainerChecks.h"
#include "DamageList.h"
#include "MediaDecoder.h"

#include "engines/Loudness.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace varnolt::cli
{
namespace
{
// A float sample beyond +60 dBFS is no recording: a damaged file.
constexpr float kAbsurdSample = 1000.0f;

std::vector<int> speakersOf (const AVChannelLayout& layout)
{
    std::vector<int> speakers;
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
        return speakers;
    for (int ch = 0; ch < layout.nb_channels; ++ch)
        speakers.push_back ((int) av_channel_layout_channel_from_index (&layout, (unsigned) ch));
    return speakers;
}

juce::String describe (const AVChannelLayout& layout)
{
    char text[128] = {};
    if (av_channel_layout_describe (&layout, text, sizeof (text)) < 0)
        return {};
    return text;
}

bool isRegularFile (const juce::String& path, juce::int64& size)
{
    struct stat info
    {};
    if (::stat (path.toRawUTF8(), &info) != 0)
        return false;
    size = (juce::int64) info.st_size;
    return S_ISREG (info.st_mode);
}
} // namespace

AudioInput::~AudioInput() = default;

std::unique_ptr<AudioInput> AudioInput::open (const juce::String& name, juce::String& error, bool dualMono)
{
    std::unique_ptr<AudioInput> input (new AudioInput());
    input->dualMono = dualMono;
    if (name == "-")
        input->url = "pipe:0";
    else
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
        juce::int64 size = 0;
        if (file.isDirectory())
            error = "is a directory";
        else if (! file.exists())
            error = "no such file";
        else if (isRegularFile (file.getFullPathName(), size) && size == 0)
            error = "is empty";
        else if (! file.hasReadAccess())
            error = "cannot be opened for reading";
        if (error.isNotEmpty())
            return {};
        // The file protocol takes the name as it is, colons and all; pipes
        // and devices read as streams.
        input->url = "file:" + file.getFullPathName();
    }

    input->decoder = std::make_unique<MediaDecoder>();
    if (! input->decoder->open (input->url, error))
        return {};

    auto& d = *input->decoder;
    input->sampleRate = (double) d.codec->sample_rate;
    input->channels = d.codec->ch_layout.nb_channels;
    if (input->channels < 1)
    {
        error = "has no audio channels";
        return {};
    }
    if (input->channels > qvr::master::Loudness::kMaxChannels)
    {
        error = "has " + juce::String (input->channels) + " channels; at most "
            + juce::String (qvr::master::Loudness::kMaxChannels) + " are measured";
        return {};
    }
    if (! (input->sampleRate >= 1000.0 && input->sampleRate <= 1536000.0))
    {
        error = "has an unusable sample rate (" + juce::String (input->sampleRate) + " Hz)";
        return {};
    }
    if (! qvr::master::Loudness::acceptsRate (input->sampleRate))
    {
        error = "has a sample rate of " + juce::String (juce::roundToInt (input->sampleRate)) + " Hz; loudness is measured from "
            + juce::String ((int) qvr::master::Loudness::kLowestRate) + " Hz up";
        return {};
    }

    input->takeStatedLength (d);

    AVChannelLayout usual {};
    av_channel_layout_default (&usual, input->channels);
    input->plan = planChannels (input->channels, speakersOf (d.codec->ch_layout), describe (d.codec->ch_layout),
                                speakersOf (usual), describe (usual), dualMono);
    av_channel_layout_uninit (&usual);
    if (d.log.isNotEmpty())
        input->noteDamage (0, libraryCause (d.log), d.log);
    d.log.clear();
    // Two containers whose damage the library reads as a shorter file.
    const juce::String container (d.format->iformat->name);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    juce::int64 size = 0;
    if (name != "-" && (container == "ogg" || container == "wav") && isRegularFile (file.getFullPathName(), size))
        if (const auto problem = container == "ogg" ? oggEndProblem (file) : riffDataProblem (file); problem.isNotEmpty())
            input->noteDamage (-1, {}, problem);
    return input;
}

void AudioInput::takeStatedLength (const MediaDecoder& d)
{
    // A length the header states is checked at the end; one FFmpeg only
    // estimates from the bit rate is not a promise. The stream's duration
    // counts the encoder's delay at the start, which the decoder drops: as
    // padding the codec states (Opus), or, in an MP3, as the stream's first
    // timestamp. A lossy stream's last frame may also carry padding that the
    // decoder drops and no header states, so it may end up to a frame early;
    // a lossless one ends exactly where its header says.
    const auto* st = d.format->streams[d.stream];
    if (st->duration == AV_NOPTS_VALUE || st->duration <= 0
        || d.format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return;
    const juce::String container (d.format->iformat->name);
    const AVRational perSample { 1, d.codec->sample_rate };
    auto samples = av_rescale_q (st->duration, st->time_base, perSample) - st->codecpar->initial_padding;
    if (container == "mp3" && st->start_time != AV_NOPTS_VALUE && st->start_time > 0)
        samples -= av_rescale_q (st->start_time, st->time_base, perSample);
    expected = std::max<juce::int64> (0, samples);
    const auto* descriptor = avcodec_descriptor_get (st->codecpar->codec_id);
    const bool lossless = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSLESS) != 0;
    lengthSlack = lossless ? 0 : std::max (d.codec->frame_size, 2048);
    // An MP4's edit list states the exact length, and the demuxer leaves
    // the encoder's padding at the end for the decoder to deliver.
    endsAtStatedLength = container.startsWith ("mov,mp4");
}

juce::String AudioInput::getNote() const
{
    if (channels == 1)
        return dualMono ? "mono, measured as the same signal left and right" : juce::String();
    if (plan.warning.isNotEmpty())
        return plan.warning;
    return {};
}

juce::String AudioInput::clock (juce::int64 sample) const
{
    const double seconds = (double) sample / sampleRate;
    const int minutes = (int) (seconds / 60.0);
    char text[64];
    std::snprintf (text, sizeof (text), "%d:%06.3f", minutes, seconds - 60.0 * minutes);
    return text;
}

juce::String AudioInput::where (juce::int64 sample) const
{
    return clock (sample) + " (sample " + juce::String (sample) + ")";
}

void AudioInput::noteDamage (juce::int64 at, const juce::String& cause, const juce::String& text)
{
    damages.add (at, cause, text);
}

void AudioInput::checkLength()
{
    if (badSamples > 0)
    {
        const auto first = "the first at " + where (firstBad) + " in channel " + juce::String (firstBadChannel + 1);
        noteDamage (firstBad, {},
                    juce::String (badSamples) + (badSamples == 1 ? " sample is" : " samples are")
                        + " not a number, infinite or beyond +60 dBFS (read as silence); " + first);
    }
    if (expected >= 0 && decoded < expected - lengthSlack)
        damages.addTruncation ("is truncated: the header promises " + juce::String (expected) + " samples (" + clock (expected)
                               + "), the audio ends after " + juce::String (decoded) + " (at " + clock (decoded) + ")");
    damage = damages.describe (decoded, sampleRate);
}

int AudioInput::read (juce::AudioBuffer<float>& buffer, int n)
{
    // Samples past the stated length are the encoder's padding at the end,
    // which the container states and the demuxer does not remove.
    if (endsAtStatedLength)
    {
        n = (int) std::min<juce::int64> (n, std::max<juce::int64> (0, expected - delivered));
        // The padding is still decoded: damage in it, or the end of the
        // stream, is only found there.
        if (n == 0)
            while (refill())
                pendingCount = 0;
    }
    int done = 0;
    while (done < n)
    {
        if (pendingCount == 0 && ! refill())
            break;
        const int take = std::min (n - done, pendingCount);
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, done, pending, ch, pendingStart, take);
        pendingStart += take;
        pendingCount -= take;
        done += take;
    }
    delivered += done;
    return done;
}

bool AudioInput::refill()
{
    if (ended)
        return false;
    auto& d = *decoder;
    MediaDecoder::Listening listening (d);
    while (! ended)
    {
        const int received = avcodec_receive_frame (d.codec, d.frame);
        if (received == 0)
        {
            if (takeFrame())
                return true;
            continue;
        }
        if (received == AVERROR_EOF)
        {
            ended = true;
            break;
        }
        if (received != AVERROR (EAGAIN))
        {
            const auto why = d.log.isNotEmpty() ? d.log : errorText (received);
            noteDamage (decoded, libraryCause (why), "decode error at " + where (decoded) + ": " + why);
            d.log.clear();
        }
        if (d.flushing)
        {
            ended = true;
            break;
        }
        feedDecoder();
    }
    if (d.log.isNotEmpty())
        noteDamage (decoded, libraryCause (d.log), "damaged near the end: " + d.log);
    d.log.clear();
    checkLength();
    return false;
}

bool AudioInput::takeFrame()
{
    auto& d = *decoder;
    const auto& f = *d.frame;
    const juce::int64 at = decoded;
    if (d.log.isNotEmpty())
        noteDamage (at, libraryCause (d.log), "damaged near " + where (at) + ": " + d.log);
    d.log.clear();
    if (f.decode_error_flags != 0 || (f.flags & AV_FRAME_FLAG_CORRUPT) != 0)
        noteDamage (at, "a concealed decode error", "damaged audio at " + where (at) + " (the decoder concealed an error)");
    if (f.ch_layout.nb_channels != channels || f.sample_rate != d.codec->sample_rate)
    {
        noteDamage (at, "a change of channels or sample rate", "the channels or the sample rate change at " + where (at));
        av_frame_unref (d.frame);
        return false;
    }
    const int len = f.nb_samples;
    pending.setSize (channels, std::max (len, pending.getNumSamples()), false, false, true);
    const auto packed = av_get_packed_sample_fmt ((AVSampleFormat) f.format);
    const bool isFloat = packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
    for (int ch = 0; ch < channels; ++ch)
    {
        float* out = pending.getWritePointer (ch);
        convertChannel (f, channels, ch, out);
        if (isFloat)
            for (int i = 0; i < len; ++i)
                if (! (std::abs (out[i]) <= kAbsurdSample))
                {
                    if (badSamples++ == 0 || at + i < firstBad)
                    {
                        firstBad = at + i;
                        firstBadChannel = ch;
                    }
                    out[i] = 0.0f;
                }
    }
    av_frame_unref (d.frame);
    decoded += len;
    pendingStart = 0;
    pendingCount = len;
    return len > 0;
}

void AudioInput::feedDecoder()
{
    auto& d = *decoder;
    const int r = av_read_frame (d.format, d.packet);
    if (r < 0)
    {
        if (r != AVERROR_EOF)
        {
            const auto why = d.log.isNotEmpty() ? d.log : errorText (r);
            noteDamage (decoded, "read error (" + libraryCause (why) + ")", "read error at " + where (decoded) + ": " + why);
            d.log.clear();
        }
        avcodec_send_packet (d.codec, nullptr);
        d.flushing = true;
        return;
    }
    if (d.packet->stream_index == d.stream)
    {
        // A stream of unstated length ends with a short packet, which
        // the demuxer flags; with a stated length the check at the end
        // tells a cut-off file.
        if ((d.packet->flags & AV_PKT_FLAG_CORRUPT) != 0 && expected >= 0)
            noteDamage (decoded, "a damaged packet", "a damaged packet at " + where (decoded));
        if (const int sent = avcodec_send_packet (d.codec, d.packet); sent < 0 && sent != AVERROR (EAGAIN))
        {
            const auto why = d.log.isNotEmpty() ? d.log : errorText (sent);
            noteDamage (decoded, libraryCause (why), "decode error at " + where (decoded) + ": " + why);
            d.log.clear();
        }
    }
    av_packet_unref (d.packet);
}

void AudioInput::readStereo (juce::AudioBuffer<float>& buffer, juce::int64 start, int n)
{
    jassert (buffer.getNumChannels() >= 2 && buffer.getNumSamples() >= n);
    if (start < delivered)
    {
        // Back to the beginning: a fresh decoder (a stream reads as silence).
        juce::String error;
        auto again = std::make_unique<MediaDecoder>();
        if (url != "pipe:0" && again->open (url, error))
        {
            decoder = std::move (again);
            decoded = delivered = 0;
            pendingCount = pendingStart = 0;
            ended = false;
            damage.clear();
            damages.clear();
            badSamples = 0;
            firstBad = -1;
        }
    }
    wide.setSize (channels, std::max (n, 1), false, false, true);
    for (juce::int64 skip = start - delivered; skip > 0;)
    {
        const int got = read (wide, (int) std::min<juce::int64> (skip, wide.getNumSamples()));
        if (got == 0)
            break;
        skip -= got;
    }
    const int got = start == delivered ? read (wide, n) : 0;
    buffer.copyFrom (0, 0, wide, plan.left, 0, got);
    buffer.copyFrom (1, 0, wide, plan.right, 0, got);
    if (got < n)
    {
        buffer.clear (0, got, n - got);
        buffer.clear (1, got, n - got);
    }
}
} // namespace varnolt::cli

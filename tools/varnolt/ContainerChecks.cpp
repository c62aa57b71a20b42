#include "ContainerChecks.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>

namespace varnolt::cli
{
// An Ogg stream ends with a whole page that carries the end-of-stream flag.
// The demuxer takes a cut-off page for the end of the file and a stream
// without its last pages for a shorter one, so a file cut anywhere reads as
// whole unless its last page is looked at. Returns what is wrong, or nothing.
juce::String oggEndProblem (const juce::File& file)
{
    constexpr juce::int64 kLongestPage = 27 + 255 + 255 * 255;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    const auto size = in.getTotalLength();
    const auto from = std::max<juce::int64> (0, size - kLongestPage);
    in.setPosition (from);
    juce::MemoryBlock tail;
    in.readIntoMemoryBlock (tail);
    const auto* b = static_cast<const uint8_t*> (tail.getData());
    const auto n = (juce::int64) tail.getSize();
    for (juce::int64 at = n - 27; at >= 0; --at)
    {
        if (b[at] != 'O' || b[at + 1] != 'g' || b[at + 2] != 'g' || b[at + 3] != 'S' || b[at + 4] != 0)
            continue;
        const int segments = b[at + 26];
        if (at + 27 + segments > n)
            continue;
        juce::int64 end = at + 27 + segments;
        for (int i = 0; i < segments; ++i)
            end += b[at + 27 + i];
        if (end == n)
            return (b[at + 5] & 0x04) != 0 ? juce::String()
                                           : juce::String ("is truncated: the Ogg stream stops without its end page");
        if (end > n)
            return "is truncated: its last Ogg page is cut off after " + juce::String (n - at) + " of " + juce::String (end - at)
                + " bytes";
    }
    return "is truncated: no whole Ogg page at its end";
}

// A RIFF WAV states the size of its sample data; FFmpeg reads a file cut
// short as a shorter one. Returns what is wrong, or nothing.
juce::String riffDataProblem (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    const auto size = in.getTotalLength();
    char id[4] = {};
    if (in.read (id, 4) != 4 || std::memcmp (id, "RIFF", 4) != 0)
        return {};
    in.setPosition (12);
    while (in.getPosition() + 8 <= size)
    {
        in.read (id, 4);
        const auto chunk = (juce::int64) (uint32_t) in.readInt();
        if (std::memcmp (id, "data", 4) == 0)
        {
            const auto start = in.getPosition();
            // 0 and 0xFFFFFFFF are what writers to a pipe put there: "to the end".
            if (chunk == 0 || chunk == 0xFFFFFFFFll || start + chunk <= size)
                return {};
            return "is truncated: its header promises " + juce::String (chunk) + " bytes of audio, the file holds "
                + juce::String (size - start);
        }
        in.setPosition (in.getPosition() + chunk + (chunk & 1));
    }
    return {};
}

namespace
{
// One channel of a frame, in any of FFmpeg's sample layouts, as floats:
// (sample - offset) * scale.
template <typename T>
void convert (const AVFrame& f, bool planar, int channels, int ch, float* out, double scale, double offset)
{
    const int len = f.nb_samples;
    const T* in = reinterpret_cast<const T*> (f.extended_data[planar ? ch : 0]);
    const int stride = planar ? 1 : channels;
    if (! planar)
        in += ch;
    for (int i = 0; i < len; ++i)
        out[i] = (float) (((double) in[i * stride] - offset) * scale);
}

} // namespace

void convertChannel (const AVFrame& f, int channels, int ch, float* out)
{
    const auto fmt = (AVSampleFormat) f.format;
    const bool planar = av_sample_fmt_is_planar (fmt) != 0;
    switch (av_get_packed_sample_fmt (fmt))
    {
        case AV_SAMPLE_FMT_U8: convert<uint8_t> (f, planar, channels, ch, out, 1.0 / 128.0, 128.0); break;
        case AV_SAMPLE_FMT_S16: convert<int16_t> (f, planar, channels, ch, out, 1.0 / 32768.0, 0.0); break;
        case AV_SAMPLE_FMT_S32: convert<int32_t> (f, planar, channels, ch, out, 1.0 / 2147483648.0, 0.0); break;
        case AV_SAMPLE_FMT_S64: convert<int64_t> (f, planar, channels, ch, out, 1.0 / 9223372036854775808.0, 0.0); break;
        case AV_SAMPLE_FMT_DBL: convert<double> (f, planar, channels, ch, out, 1.0, 0.0); break;
        case AV_SAMPLE_FMT_FLT:
        {
            const float* in = reinterpret_cast<const float*> (f.extended_data[planar ? ch : 0]);
            if (planar)
                std::copy (in, in + f.nb_samples, out);
            else
                for (int i = 0; i < f.nb_samples; ++i)
                    out[i] = in[i * channels + ch];
            break;
        }
        default: std::fill (out, out + f.nb_samples, 0.0f); break;
    }
}
} // namespace varnolt::cli

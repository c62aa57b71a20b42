#pragma once

#include <juce_core/juce_core.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The FFmpeg side of reading a file: the demuxer and decoder of its first
// audio stream, and the library's error messages, which it would otherwise
// print, caught for the caller to report as damage.
// Thread contract: one thread at a time per decoder; the message catching is
// per thread, so decoders on different threads keep their messages apart.
namespace varnolt::cli
{
struct MediaDecoder
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool flushing = false;
    AVIOContext* standardInput = nullptr; // reads "pipe:0" when that is the url
    juce::int64 bytesFromStandardInput = 0;
    juce::String log; // the library's first error message since it was last cleared

    MediaDecoder();
    ~MediaDecoder();

    // Opens `url` and the decoder of its first audio stream (other streams
    // are not even demuxed); false with a one-line reason in `error`.
    // "pipe:0" reads standard input, which "is empty" when it ends at once.
    bool open (const juce::String& url, juce::String& error);

    // While one lives, the library's errors on this thread land in `log`.
    struct Listening
    {
        explicit Listening (MediaDecoder& d);
        ~Listening();
    };
};

// FFmpeg's text for an error code.
juce::String errorText (int code);
} // namespace varnolt::cli

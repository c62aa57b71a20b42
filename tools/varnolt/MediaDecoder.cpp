#include "MediaDecoder.h"

#include <cerrno>
#include <cstdarg>
#include <mutex>

#include <unistd.h>

namespace varnolt::cli
{
namespace
{
// The log of the input whose FFmpeg call runs on this thread: the library's
// messages about damage it concealed are that input's damage.
thread_local juce::String* currentLog = nullptr;

void logToInput (void* avcl, int level, const char* format, va_list args)
{
    if (level > AV_LOG_ERROR || currentLog == nullptr)
        return;
    char line[512];
    int prefix = 1;
    av_log_format_line2 (avcl, level, format, args, line, (int) sizeof (line), &prefix);
    // "[flac @ 0x55d0c8] invalid residual" reads "flac: invalid residual".
    auto text = juce::String::fromUTF8 (line).trim();
    if (text.startsWithChar ('[') && text.contains ("] "))
        text = text.substring (1).upToFirstOccurrenceOf (" @ ", false, false) + ": "
            + text.fromFirstOccurrenceOf ("] ", false, false);
    if (text.isNotEmpty() && currentLog->isEmpty())
        *currentLog = text;
}

// The library prints nothing itself; what it reports lands in the damage.
void catchLibraryMessages()
{
    static std::once_flag once;
    std::call_once (once, [] { av_log_set_callback (logToInput); });
}

// Standard input read by hand rather than by the pipe protocol, so that it
// counts what arrived: nothing at all is an empty input, not an unreadable
// one.
int readStandardInput (void* opaque, uint8_t* buffer, int size)
{
    auto& decoder = *static_cast<MediaDecoder*> (opaque);
    for (;;)
    {
        const auto got = ::read (STDIN_FILENO, buffer, (size_t) size);
        if (got > 0)
        {
            decoder.bytesFromStandardInput += got;
            return (int) got;
        }
        if (got == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR (errno);
    }
}

constexpr int kStandardInputBuffer = 1 << 16;
} // namespace

juce::String errorText (int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror (code, text, sizeof (text));
    return text;
}

MediaDecoder::MediaDecoder()
{
    catchLibraryMessages();
}

MediaDecoder::~MediaDecoder()
{
    av_frame_free (&frame);
    av_packet_free (&packet);
    avcodec_free_context (&codec);
    avformat_close_input (&format);
    if (standardInput != nullptr)
        av_freep (&standardInput->buffer);
    avio_context_free (&standardInput);
}

MediaDecoder::Listening::Listening (MediaDecoder& d)
{
    currentLog = &d.log;
}

MediaDecoder::Listening::~Listening()
{
    currentLog = nullptr;
}

bool MediaDecoder::open (const juce::String& url, juce::String& error)
{
    Listening listening (*this);
    const auto unreadable = [&error] (int r) {
        error = r == AVERROR_EOF ? "is truncated: it ends inside its headers"
                                 : "is not a readable audio file (" + errorText (r) + ")";
        return false;
    };
    const bool fromStandardInput = url == "pipe:0";
    if (fromStandardInput)
    {
        auto* buffer = static_cast<uint8_t*> (av_malloc (kStandardInputBuffer));
        standardInput = buffer != nullptr
            ? avio_alloc_context (buffer, kStandardInputBuffer, 0, this, readStandardInput, nullptr, nullptr)
            : nullptr;
        format = avformat_alloc_context();
        if (standardInput == nullptr || format == nullptr)
        {
            if (standardInput == nullptr)
                av_free (buffer);
            error = "could not be opened (out of memory)";
            return false;
        }
        format->pb = standardInput;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    if (const int r = avformat_open_input (&format, fromStandardInput ? "" : url.toRawUTF8(), nullptr, nullptr); r < 0)
    {
        if (fromStandardInput && bytesFromStandardInput == 0)
        {
            error = "is empty";
            return false;
        }
        return unreadable (r);
    }
    if (const int r = avformat_find_stream_info (format, nullptr); r < 0)
        return unreadable (r);
    for (unsigned i = 0; i < format->nb_streams; ++i)
    {
        const bool audio = format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        if (audio && stream < 0)
            stream = (int) i;
        else
            format->streams[i]->discard = AVDISCARD_ALL; // video and other streams are not even demuxed
    }
    if (stream < 0)
    {
        error = "is not a readable audio file (it holds no audio stream)";
        return false;
    }
    const auto* params = format->streams[stream]->codecpar;
    const AVCodec* found = avcodec_find_decoder (params->codec_id);
    if (found == nullptr)
    {
        error = juce::String ("holds audio this build cannot decode (") + avcodec_get_name (params->codec_id) + ")";
        return false;
    }
    codec = avcodec_alloc_context3 (found);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (codec == nullptr || packet == nullptr || frame == nullptr || avcodec_parameters_to_context (codec, params) < 0)
    {
        error = "could not be opened (out of memory)";
        return false;
    }
    // Files run on threads of their own; a decoder error is damage, not
    // something to hide.
    codec->thread_count = 1;
    codec->err_recognition |= AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_EXPLODE;
    if (const int r = avcodec_open2 (codec, found, nullptr); r < 0)
    {
        error = "holds audio that cannot be decoded (" + errorText (r) + ")";
        return false;
    }
    return true;
}
} // namespace varnolt::cli

// varnolt scan on what a catalogue holds: every format FFmpeg writes, damaged
// files, channel layouts against libebur128 with the same weights, and
// absurd float samples. The fixtures are written once per test binary, a few
// seconds each, with ffmpeg.
#include "cli/CliRunner.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace cli_support;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kSeconds = 6;
constexpr double kClickSeconds = 2.5;

double num (const juce::var& report, const char* key)
{
    return (double) report[key];
}

bool shell (const juce::String& command)
{
    return std::system ((command + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

juce::String ffmpeg (const juce::String& args)
{
    return "ffmpeg -nostdin -v error -y " + args;
}

// Music-like material: a chord under pink-ish noise with a slow swell, and
// one click, so that the true peak sits at a known time.
float programme (int ch, int i)
{
    const double t = i / kRate;
    const double swell = 0.6 + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.25 * t);
    static juce::Random random (42);
    const double noise = (random.nextFloat() * 2.0f - 1.0f) * 0.05;
    double x = swell
            * (0.12 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 3.0 * ch) * t)
               + 0.08 * std::sin (2.0 * juce::MathConstants<double>::pi * 661.0 * t)
               + 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 2750.0 * t))
        + noise;
    if (i == (int) (kClickSeconds * kRate))
        x = 0.9;
    return (float) x;
}

// The fixtures all tests share, written on first use.
struct Fixtures
{
    TempDir tmp;
    juce::File source = tmp["source.wav"];

    Fixtures() { writeWav (source, kRate, 2, kSeconds * (int) kRate, programme, 32); }

    // `name` made from the source with ffmpeg's `args`, once.
    juce::File make (const juce::String& name, const juce::String& args)
    {
        const auto out = tmp[name];
        if (! out.existsAsFile())
            shell (ffmpeg ("-i " + quoted (source.getFullPathName()) + " " + args + " " + quoted (out.getFullPathName())));
        return out;
    }

    static Fixtures& get()
    {
        static Fixtures fixtures;
        return fixtures;
    }
};

juce::var scanOne (const juce::File& file, const juce::StringArray& extra = {})
{
    juce::StringArray args { "scan", "--json" };
    args.addArray (extra);
    args.add (file.getFullPathName());
    const auto r = run (args);
    const auto parsed = juce::JSON::parse (r.out);
    return parsed.isArray() && parsed.size() == 1 ? parsed[0] : juce::var();
}

// Each encoded file against the same audio decoded by ffmpeg to a float WAV:
// the decoding is exact, and against the source the length and the time of
// the click show that the encoder's delay and padding are gone.
TEST (CliScanFormats, EveryFormatReadsAsItsWav)
{
    auto& f = Fixtures::get();
    const struct
    {
        const char* name;
        const char* args;
    } formats[] = {
        { "a.mp3", "-c:a libmp3lame -b:a 320k" }, { "a.m4a", "-c:a aac -b:a 256k" }, { "a.opus", "-c:a libopus -b:a 192k" },
        { "a.ogg", "-c:a libvorbis -q:a 8" },     { "a.flac", "-c:a flac" },         { "a.w64", "-c:a pcm_f32le" },
        { "a24.wav", "-c:a pcm_s24le" },          { "a.caf", "-c:a pcm_s16le" },     { "a.wv", "-c:a wavpack" },
    };
    const auto source = scanOne (f.source);
    ASSERT_TRUE (source.isObject());
    for (const auto& format : formats)
    {
        const auto file = f.make (format.name, format.args);
        ASSERT_TRUE (file.existsAsFile()) << format.name;
        const auto decoded = f.make (juce::String (format.name) + ".wav", "-c:a pcm_f32le");
        shell (ffmpeg ("-i " + quoted (file.getFullPathName()) + " -c:a pcm_f32le " + quoted (decoded.getFullPathName())));
        const auto r = scanOne (file), wav = scanOne (decoded);
        ASSERT_TRUE (r.isObject() && wav.isObject()) << format.name;
        EXPECT_NEAR (num (r, "lufsI"), num (wav, "lufsI"), 0.05) << format.name;
        EXPECT_NEAR (num (r, "tpMax"), num (wav, "tpMax"), 0.2) << format.name;
        EXPECT_EQ (num (r, "seconds"), num (source, "seconds")) << format.name;
        EXPECT_NEAR (num (r, "tpMaxTime"), kClickSeconds, 0.011) << format.name;
        EXPECT_NEAR (num (r, "lufsI"), num (source, "lufsI"), 0.3) << format.name;
        EXPECT_FALSE ((bool) r["damaged"]) << format.name;
    }

    // The first audio stream of a video file.
    const auto video = f.tmp["clip.mp4"];
    shell (ffmpeg ("-f lavfi -i testsrc=size=64x48:rate=10:duration=" + juce::String (kSeconds) + " -i "
                   + quoted (f.source.getFullPathName()) + " -map 0:v -map 1:a -c:v mpeg4 -c:a aac -b:a 256k "
                   + quoted (video.getFullPathName())));
    const auto r = scanOne (video);
    ASSERT_TRUE (r.isObject());
    EXPECT_NEAR (num (r, "lufsI"), num (scanOne (f.make ("a.m4a", "")), "lufsI"), 0.05);
}

// A file cut short or with flipped bytes fails with what was found and
// where; with --allow-damaged its readings come marked.
TEST (CliScanFormats, DamagedFilesFailAndAreMarkedWhenAllowed)
{
    auto& f = Fixtures::get();
    const struct
    {
        const char* name;
        const char* args;
    } formats[] = {
        { "d.flac", "-c:a flac" },
        { "d.ogg", "-c:a libvorbis" },
        { "d.opus", "-c:a libopus" },
        { "d.mp3", "-c:a libmp3lame -b:a 192k" },
        { "d.m4a", "-c:a aac -movflags +faststart" },
    };
    TempDir tmp;
    juce::StringArray damaged;
    for (const auto& format : formats)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (f.make (format.name, format.args).loadFileAsData (data)) << format.name;
        for (const double cut : { 0.3, 0.7, 0.97 })
        {
            const auto file = tmp[juce::String (cut) + "-" + format.name];
            file.replaceWithData (data.getData(), (size_t) ((double) data.getSize() * cut));
            damaged.add (file.getFullPathName());
        }
        // Bytes flipped in the middle; in an MP3, which has no checksum, in
        // a frame's header, which the decoder notices.
        juce::MemoryBlock flipped (data);
        auto* bytes = static_cast<uint8_t*> (flipped.getData());
        size_t at = flipped.getSize() / 2;
        if (juce::String (format.name).endsWith ("mp3"))
            while (at + 2 < flipped.getSize() && ! (bytes[at] == 0xff && (bytes[at + 1] & 0xe0) == 0xe0))
                ++at;
        for (size_t k = 2; k < 6; ++k)
            bytes[at + k] ^= 0xff;
        const auto file = tmp[juce::String ("flipped-") + format.name];
        file.replaceWithData (flipped.getData(), flipped.getSize());
        damaged.add (file.getFullPathName());
    }

    juce::StringArray args { "scan", "--json" };
    args.addArray (damaged);
    const auto strict = run (args);
    EXPECT_EQ (strict.exitCode, 1);
    const auto failed = reportsByFile (strict.out);
    ASSERT_EQ (failed.size(), (size_t) damaged.size()) << strict.out;
    for (const auto& name : damaged)
    {
        const auto& r = failed.at (name);
        const auto error = r["error"].toString();
        EXPECT_TRUE (error.startsWith ("is truncated") || error.startsWith ("is damaged")) << name << ": " << error;
        EXPECT_FALSE (r.hasProperty ("lufsI")) << name;
        EXPECT_TRUE (strict.err.contains (name + ": " + error)) << strict.err;
        if (name.contains ("0.3-") && ! name.endsWith ("ogg") && ! name.endsWith ("opus"))
            EXPECT_TRUE (error.contains ("samples") && error.contains ("ends after")) << error;
    }

    args.add ("--allow-damaged");
    const auto allowed = run (args);
    EXPECT_EQ (allowed.exitCode, 1);
    const auto marked = reportsByFile (allowed.out);
    for (const auto& name : damaged)
    {
        const auto it = marked.find (name);
        ASSERT_NE (it, marked.end()) << name;
        if (it->second.hasProperty ("error"))
        {
            // Nothing decodes of a file cut inside its headers.
            EXPECT_TRUE (it->second["error"].toString().contains ("inside its headers")) << name;
            continue;
        }
        EXPECT_TRUE ((bool) it->second["damaged"]) << name;
        EXPECT_TRUE (it->second["damage"].toString().isNotEmpty()) << name;
        EXPECT_GT (num (it->second, "lufsI"), -60.0) << name;
    }
}

// One absurd value in a float file (3.4e38, as a damaged float WAV holds)
// is damage, said with its place; allowed, it reads as silence and the
// readings are those of the music around it.
TEST (CliScanFormats, AbsurdFloatSamplesAreDamage)
{
    TempDir tmp;
    const auto tone = [] (int, int i) { return sine (1000.0, kRate, i, -12.0); };
    writeWav (tmp["clean.wav"], kRate, 2, 3 * (int) kRate, tone);
    const struct
    {
        const char* name;
        float value;
    } cases[] = {
        { "huge.wav", 3.4e38f },
        { "inf.wav", INFINITY },
        { "nan.wav", NAN },
        { "loud.wav", 1500.0f },
    };
    const auto clean = scanOne (tmp["clean.wav"]);
    for (const auto& c : cases)
    {
        writeWav (tmp[c.name], kRate, 2, 3 * (int) kRate,
                  [&] (int ch, int i) { return ch == 1 && i == 24000 ? c.value : tone (ch, i); });
        const auto r = run ({ "scan", "--json", tmp[c.name].getFullPathName() });
        EXPECT_EQ (r.exitCode, 1) << c.name;
        const auto error = juce::JSON::parse (r.out)[0]["error"].toString();
        EXPECT_TRUE (error.contains ("1 sample is not a number, infinite or beyond +60 dBFS")) << c.name << error;
        EXPECT_TRUE (error.contains ("0:00.500 (sample 24000) in channel 2")) << error;

        const auto allowed = scanOne (tmp[c.name], { "--allow-damaged" });
        EXPECT_NEAR (num (allowed, "tpMax"), num (clean, "tpMax"), 0.05) << c.name;
        EXPECT_NEAR (num (allowed, "lufsI"), num (clean, "lufsI"), 0.02) << c.name;
    }
    // A float file may go over full scale: that is loud, not damaged.
    writeWav (tmp["hot.wav"], kRate, 2, (int) kRate, [] (int, int i) { return 8.0f * sine (1000.0, kRate, i, 0.0); });
    EXPECT_EQ (run ({ "scan", tmp["hot.wav"].getFullPathName() }).exitCode, 0);
}

// Integrated loudness of interleaved float samples by libebur128, each
// channel given the role that carries the weight asked for.
double referenceLoudness (const std::vector<float>& interleaved, int channels, const std::vector<double>& weights)
{
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> st (
        ebur128_init ((unsigned) channels, (unsigned long) kRate, EBUR128_MODE_I),
        [] (ebur128_state* s) { ebur128_destroy (&s); });
    for (int ch = 0; ch < channels; ++ch)
    {
        const double w = weights[(size_t) ch];
        ebur128_set_channel (st.get(), (unsigned) ch,
                             w == 0.0       ? EBUR128_UNUSED
                                 : w == 2.0 ? EBUR128_DUAL_MONO
                                 : w > 1.0  ? EBUR128_LEFT_SURROUND
                                            : EBUR128_LEFT);
    }
    ebur128_add_frames_float (st.get(), interleaved.data(), interleaved.size() / (size_t) channels);
    double lufs = 0.0;
    ebur128_loudness_global (st.get(), &lufs);
    return lufs;
}

// Layouts as FFmpeg names them: the weights come from the speaker positions,
// LFE left out, and the report says which it used.
TEST (CliScanFormats, ChannelWeightsFollowTheLayout)
{
    TempDir tmp;
    const int frames = 3 * (int) kRate;
    const struct
    {
        const char* layout;
        int channels;
        int programmeIn;
        std::vector<double> weights;
        const char* extra;
    } cases[] = {
        { "mono", 1, 0, { 1.0 }, "" },
        { "mono", 1, 0, { 2.0 }, "--dual-mono" },
        { "stereo", 2, -1, { 1.0, 1.0 }, "" },
        { "5.1", 6, 0, { 1, 1, 1, 0, 1.41, 1.41 }, "" },
        { "5.1", 6, 1, { 1, 1, 1, 0, 1.41, 1.41 }, "" },
        { "5.1", 6, 2, { 1, 1, 1, 0, 1.41, 1.41 }, "" },
        { "5.1", 6, 3, { 1, 1, 1, 0, 1.41, 1.41 }, "" },
        { "5.1", 6, 4, { 1, 1, 1, 0, 1.41, 1.41 }, "" },
        { "5.1(side)", 6, 5, { 1, 1, 1, 0, 1.41, 1.41 }, "" },
        { "5.1(side)", 6, -1, { 1, 1, 1, 0, 1.41, 1.41 }, "" },
        { "7.1", 8, -1, { 1, 1, 1, 0, 1, 1, 1.41, 1.41 }, "" },
        { "7.1", 8, 4, { 1, 1, 1, 0, 1, 1, 1.41, 1.41 }, "" },
        { "7.1", 8, 7, { 1, 1, 1, 0, 1, 1, 1.41, 1.41 }, "" },
        // 7.1.4: the height channels weigh 1.
        { "FL+FR+FC+LFE+BL+BR+SL+SR+TFL+TFR+TBL+TBR", 12, -1, { 1, 1, 1, 0, 1, 1, 1.41, 1.41, 1, 1, 1, 1 }, "" },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        // programmeIn -1: a different signal in every channel.
        std::vector<float> samples ((size_t) (frames * c.channels));
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                samples[(size_t) (i * c.channels + ch)] =
                    c.programmeIn < 0 || c.programmeIn == ch ? sine (300.0 + 170.0 * ch, kRate, i, -18.0 - 2.0 * ch) : 0.0f;
        const auto raw = tmp["raw" + juce::String (index)];
        raw.replaceWithData (samples.data(), samples.size() * sizeof (float));
        const auto file = tmp["layout" + juce::String (index++) + ".wav"];
        ASSERT_TRUE (
            shell (ffmpeg ("-f f32le -ar 48000 -ac " + juce::String (c.channels) + " -channel_layout '" + c.layout + "' -i "
                           + quoted (raw.getFullPathName()) + " -c:a pcm_f32le " + quoted (file.getFullPathName()))));
        const auto r = scanOne (file, juce::StringArray::fromTokens (c.extra, false));
        ASSERT_TRUE (r.isObject()) << c.layout;
        const auto label = juce::String (c.layout) + " programme in " + juce::String (c.programmeIn) + " " + c.extra;
        EXPECT_TRUE (r["layout"].toString().contains (c.layout)) << label << r["layout"].toString();
        const double expected = referenceLoudness (samples, c.channels, c.weights);
        if (std::isfinite (expected))
            EXPECT_NEAR (num (r, "lufsI"), expected, 0.02) << label;
        else
            EXPECT_EQ (num (r, "lufsI"), -100.0) << label; // the LFE alone has no loudness
        EXPECT_TRUE (r["layoutWarning"].isVoid()) << label;
        if (c.weights[0] != 2.0)
        {
            ASSERT_EQ (r["weights"].size(), (int) c.weights.size()) << label;
            for (int ch = 0; ch < (int) c.weights.size(); ++ch)
                EXPECT_EQ ((double) r["weights"][ch], c.weights[(size_t) ch]) << label;
        }
    }

    // Six channels and no layout named: read as the usual 5.1, and said so.
    writeWav (tmp["unnamed.wav"], kRate, 6, (int) kRate,
              [] (int ch, int i) { return ch == 3 ? sine (100.0, kRate, i, -6.0) : 0.0f; });
    const auto unnamed = scanOne (tmp["unnamed.wav"]);
    if (unnamed["layout"].toString() != "5.1")
        EXPECT_TRUE (unnamed["layoutWarning"].toString().contains ("5.1")) << juce::JSON::toString (unnamed);
}
} // namespace

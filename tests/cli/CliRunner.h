#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sys/wait.h>

// Runs the built command-line programs and writes the audio files they read.
namespace cli_support
{
struct Result
{
    int exitCode = -1;
    juce::String out, err;

    juce::StringArray errLines() const
    {
        juce::StringArray lines;
        lines.addLines (err.trimEnd());
        lines.removeEmptyStrings();
        return lines;
    }
};

inline juce::String quoted (const juce::String& s)
{
    return "'" + s.replace ("'", "'\\''") + "'";
}

inline juce::File binDir() { return juce::File (VARNOLT_BIN_DIR); }

// Runs build/bin/<program> with the arguments, stdout and stderr kept apart;
// `wrapper` (a command and its arguments) runs it inside another program.
inline Result run (const juce::StringArray& args, const juce::String& program = "varnolt",
                   const juce::StringArray& wrapper = {})
{
    const auto dir = juce::File::createTempFile ("varnolt-run");
    dir.createDirectory();
    const auto out = dir.getChildFile ("out"), err = dir.getChildFile ("err");

    juce::String cmd;
    for (const auto& w : wrapper)
        cmd << quoted (w) << " ";
    cmd << quoted (binDir().getChildFile (program).getFullPathName());
    for (const auto& a : args)
        cmd << " " << quoted (a);
    cmd << " >" << quoted (out.getFullPathName()) << " 2>" << quoted (err.getFullPathName()) << " </dev/null";

    Result r;
    const int status = std::system (cmd.toRawUTF8());
    r.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    r.out = out.loadFileAsString();
    r.err = err.loadFileAsString();
    dir.deleteRecursively();
    return r;
}

// gen(channel, sample index) gives each sample.
inline void writeWav (const juce::File& file, double rate, int channels, int samples,
                      const std::function<float (int, int)>& gen, int bits = 32)
{
    file.deleteFile();
    juce::AudioBuffer<float> audio (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            audio.setSample (ch, i, gen (ch, i));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, bits, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, samples);
}

inline float sine (double freq, double rate, int i, double dbfs)
{
    return (float) (std::pow (10.0, dbfs / 20.0) * std::sin (2.0 * juce::MathConstants<double>::pi * freq * i / rate));
}

// A folder for one test's files, removed afterwards.
struct TempDir
{
    TempDir() : dir (juce::File::createTempFile ("varnolt-cli")) { dir.createDirectory(); }
    ~TempDir() { dir.deleteRecursively(); }
    juce::File operator[] (const juce::String& name) const { return dir.getChildFile (name); }
    juce::File dir;
};

// The JSON array of a scan, keyed by the file names as given.
inline std::map<juce::String, juce::var> reportsByFile (const juce::String& json)
{
    std::map<juce::String, juce::var> byFile;
    const auto parsed = juce::JSON::parse (json);
    if (auto* array = parsed.getArray())
        for (const auto& r : *array)
            byFile[r["file"].toString()] = r;
    return byFile;
}
} // namespace cli_support

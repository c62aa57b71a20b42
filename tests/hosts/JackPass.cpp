// varnolt_jack_pass: plays a generated stereo signal into two JACK ports,
// records two others, and tells whether the recording holds the signal
// bit for bit. The host tests run it against jalv and the standalone
// program under JACK's dummy driver.
//
//   varnolt_jack_pass --send CLIENT:in_1,CLIENT:in_2 --receive CLIENT:out_1,CLIENT:out_2
//                     [--seconds 2] [--write DIR]
//
// Prints one JSON line; exits 0 when the signal came back unchanged, 1 when
// not, 2 on a usage or JACK error. The JACK server is the default one or the
// one named by $JACK_DEFAULT_SERVER.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kChannels = 2;

struct Run
{
    std::vector<float> play[kChannels], record[kChannels];
    jack_port_t* out[kChannels] = {};
    jack_port_t* in[kChannels] = {};
    std::atomic<size_t> position { 0 };
};

// The audio callback: no allocation, no lock; the buffers are sized before
// the client is activated.
int process (jack_nframes_t frames, void* arg)
{
    auto& run = *static_cast<Run*> (arg);
    const size_t at = run.position.load (std::memory_order_relaxed);
    const size_t total = run.record[0].size();
    for (int ch = 0; ch < kChannels; ++ch)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (run.out[ch], frames));
        const auto* in = static_cast<const float*> (jack_port_get_buffer (run.in[ch], frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            const size_t n = at + i;
            out[i] = n < run.play[ch].size() ? run.play[ch][n] : 0.0f;
            if (n < total)
                run.record[ch][n] = in[i];
        }
    }
    run.position.store (at + frames, std::memory_order_relaxed);
    return 0;
}

std::vector<std::string> split (const std::string& text)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t comma; (comma = text.find (',', from)) != std::string::npos; from = comma + 1)
        parts.push_back (text.substr (from, comma - from));
    parts.push_back (text.substr (from));
    return parts;
}

// Little-endian 32-bit float WAV, so a failed run can be looked at.
void writeWav (const std::string& path, const std::vector<float>* channels, uint32_t rate)
{
    FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return;
    const uint32_t frames = (uint32_t) channels[0].size(), dataBytes = frames * kChannels * 4;
    auto u32 = [f] (uint32_t v) { std::fwrite (&v, 4, 1, f); };
    auto u16 = [f] (uint16_t v) { std::fwrite (&v, 2, 1, f); };
    std::fwrite ("RIFF", 1, 4, f); u32 (36 + dataBytes); std::fwrite ("WAVEfmt ", 1, 8, f);
    u32 (16); u16 (3); u16 (kChannels); u32 (rate); u32 (rate * kChannels * 4); u16 (kChannels * 4); u16 (32);
    std::fwrite ("data", 1, 4, f); u32 (dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < kChannels; ++ch)
            std::fwrite (&channels[ch][i], 4, 1, f);
    std::fclose (f);
}

// Where the signal starts in the recording: the first place where its
// opening samples appear exactly, or -1.
long findOnset (const Run& run, size_t lead)
{
    constexpr size_t kMatch = 64;
    const auto& rec = run.record[0];
    for (size_t d = 0; d + kMatch < rec.size(); ++d)
        if (std::memcmp (&rec[d], &run.play[0][lead], kMatch * sizeof (float)) == 0)
            return (long) d;
    return -1;
}

int fail (const char* what)
{
    std::fprintf (stderr, "varnolt_jack_pass: %s\n", what);
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> send, receive;
    double seconds = 2.0;
    std::string writeDir;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--send") send = split (value);
        else if (key == "--receive") receive = split (value);
        else if (key == "--seconds") seconds = std::atof (value.c_str());
        else if (key == "--write") writeDir = value;
        else return fail ("unknown option");
    }
    if (send.size() != kChannels || receive.size() != kChannels || ! (seconds > 0.0 && seconds < 600.0))
        return fail ("usage: --send A,B --receive C,D [--seconds S] [--write DIR]");

    jack_status_t status;
    jack_client_t* client = jack_client_open ("varnolt_pass", JackNoStartServer, &status);
    if (client == nullptr)
        return fail ("no JACK server");
    const uint32_t rate = jack_get_sample_rate (client);

    // A quarter second of silence, the signal (full-scale noise touching
    // both ends of the range), then a second of silence for the way back.
    Run run;
    const size_t lead = rate / 4, length = (size_t) (seconds * rate), tail = rate;
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int ch = 0; ch < kChannels; ++ch)
    {
        run.play[ch].assign (lead + length, 0.0f);
        for (size_t i = 0; i < length; ++i)
            run.play[ch][lead + i] = (i % 1009 == 5) ? (ch == 0 ? 1.0f : -1.0f) : noise (rng);
        run.record[ch].assign (lead + length + tail, 0.0f);
    }

    for (int ch = 0; ch < kChannels; ++ch)
    {
        run.out[ch] = jack_port_register (client, ("send_" + std::to_string (ch + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        run.in[ch] = jack_port_register (client, ("receive_" + std::to_string (ch + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (run.out[ch] == nullptr || run.in[ch] == nullptr)
            return fail ("cannot register ports");
    }
    jack_set_process_callback (client, process, &run);
    if (jack_activate (client) != 0)
        return fail ("cannot activate");

    for (int ch = 0; ch < kChannels; ++ch)
        if (jack_connect (client, jack_port_name (run.out[ch]), send[ch].c_str()) != 0
            || jack_connect (client, receive[ch].c_str(), jack_port_name (run.in[ch])) != 0)
        {
            jack_client_close (client);
            return fail ("cannot connect to the given ports");
        }

    // The dummy driver runs at the pace of real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds + 10.0);
    while (run.position.load() < run.record[0].size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    jack_deactivate (client);
    jack_client_close (client);

    if (! writeDir.empty())
    {
        writeWav (writeDir + "/played.wav", run.play, rate);
        writeWav (writeDir + "/recorded.wav", run.record, rate);
    }

    const long onset = findOnset (run, lead);
    size_t differing = 0;
    if (onset >= 0)
        for (int ch = 0; ch < kChannels; ++ch)
            for (size_t i = 0; i < length; ++i)
                if ((size_t) onset + i >= run.record[ch].size()
                    || std::memcmp (&run.record[ch][(size_t) onset + i], &run.play[ch][lead + i], sizeof (float)) != 0)
                    ++differing;

    const bool exact = onset >= 0 && differing == 0;
    std::printf ("{\"rate\":%u,\"samples\":%zu,\"found\":%s,\"latency\":%ld,\"differing\":%zu,\"bitExact\":%s}\n",
                 rate, length, onset >= 0 ? "true" : "false", onset - (long) lead, differing, exact ? "true" : "false");
    return exact ? 0 : 1;
}

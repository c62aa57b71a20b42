// The side of the scan benchmark that is not Varnolt: writes the test program
// as a WAV file, and measures a WAV file with libebur128 the way `varnolt
// scan` measures it (100 ms steps, maximum momentary and short-term tracked,
// integrated, range and true peak at the end).
//
//   varnolt_bench_peer write FILE SECONDS
//   varnolt_bench_peer measure FILE
#include "common/DemoProgram.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Writes the value's bytes in host order. RIFF fields are little-endian, so the two agree on a
// little-endian machine.
void put32 (std::ofstream& out, uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); }
void put16 (std::ofstream& out, uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); }

// 32-bit float stereo; written in slices so a long program needs little memory.
bool writeProgram (const char* path, double seconds)
{
    constexpr double rate = 48000.0;
    const auto program = varnolt::demo::makeDemoProgram (rate, seconds);
    // Eight bytes per frame: two channels of 4-byte floats. Ten seconds at 48 kHz is 480000
    // frames, or 3,840,000 bytes.
    const uint32_t dataBytes = (uint32_t) program.size() * 8u;

    std::ofstream out (path, std::ios::binary);
    out.write ("RIFF", 4);
    // 36 covers the "WAVE" tag, the 24-byte fmt chunk with its header, and the 8-byte data chunk
    // header.
    put32 (out, 36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    put32 (out, 16);
    put16 (out, 3); // IEEE float
    put16 (out, 2);
    put32 (out, (uint32_t) rate);
    // Byte rate is 48000 frames times 8 bytes, 384000. The next field, block align, is one frame's
    // 8 bytes.
    put32 (out, (uint32_t) rate * 8u);
    put16 (out, 8);
    put16 (out, 32);
    out.write ("data", 4);
    put32 (out, dataBytes);
    std::vector<float> frame (2);
    for (int i = 0; i < program.size(); ++i)
    {
        frame[0] = program.left[(size_t) i];
        frame[1] = program.right[(size_t) i];
        out.write (reinterpret_cast<const char*> (frame.data()), 8);
    }
    // A file that failed to open, or any failed write, leaves the stream not good, so the caller
    // gets false.
    return out.good();
}

struct WavInfo
{
    // format holds the WAVE format code, taken from the subformat when the file is extensible.
    int format = 0, channels = 0, bits = 0;
    unsigned rate = 0;
    std::streamoff dataStart = 0;
    uint64_t dataBytes = 0;
};

// Enough of RIFF for the files this benchmark writes: float or 16/24-bit PCM.
bool readHeader (std::ifstream& in, WavInfo& info)
{
    char id[4];
    uint32_t size = 0;
    in.read (id, 4);
    in.read (reinterpret_cast<char*> (&size), 4);
    if (! in || std::memcmp (id, "RIFF", 4) != 0)
        return false;
    in.read (id, 4);
    if (std::memcmp (id, "WAVE", 4) != 0)
        return false;
    while (in.read (id, 4) && in.read (reinterpret_cast<char*> (&size), 4))
    {
        if (std::memcmp (id, "fmt ", 4) == 0)
        {
            std::vector<char> fmt (size);
            in.read (fmt.data(), size);
            uint16_t format, channels, bits;
            uint32_t rate;
            std::memcpy (&format, fmt.data(), 2);
            std::memcpy (&channels, fmt.data() + 2, 2);
            std::memcpy (&rate, fmt.data() + 4, 4);
            std::memcpy (&bits, fmt.data() + 14, 2);
            // In an extensible fmt chunk (code 0xfffe), the real format code is the first two
            // bytes of the subformat at offset 24. The size check makes sure those bytes were
            // read.
            if (format == 0xfffe && size >= 26)
                std::memcpy (&format, fmt.data() + 24, 2);
            info.format = format;
            info.channels = channels;
            info.rate = rate;
            info.bits = bits;
        }
        else if (std::memcmp (id, "data", 4) == 0)
        {
            // A data chunk that comes before any fmt chunk leaves channels and rate at zero, so
            // the header is rejected.
            info.dataStart = in.tellg();
            info.dataBytes = size;
            return info.channels > 0 && info.rate > 0;
        }
        else
        {
            // RIFF pads a chunk of odd size with one byte, so the skip rounds up to an even count.
            in.seekg (size + (size & 1), std::ios::cur);
        }
    }
    // Reaching end of file without a data chunk rejects the file.
    return false;
}

int measure (const char* path)
{
    std::ifstream in (path, std::ios::binary);
    WavInfo info;
    if (! readHeader (in, info) || ! ((info.format == 3 && info.bits == 32) || (info.format == 1 && (info.bits == 16 || info.bits == 24))))
    {
        std::fprintf (stderr, "%s: not a float or 16/24-bit PCM WAV file\n", path);
        return 1;
    }

    const int channels = info.channels;
    auto* st = ebur128_init ((unsigned) channels, info.rate,
                             EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    // Each step is 100 ms of frames, 4800 at 48 kHz, matching the scan's step.
    const size_t step = info.rate / 10;
    // Six bytes for 24-bit stereo, eight for float stereo.
    const size_t bytesPerFrame = (size_t) channels * (size_t) info.bits / 8;
    std::vector<char> raw (step * bytesPerFrame);
    std::vector<float> frames (step * (size_t) channels);
    double maxM = -HUGE_VAL, maxS = -HUGE_VAL;
    // Trailing bytes that do not fill a whole frame are never read.
    uint64_t left = info.dataBytes / bytesPerFrame;

    while (left > 0)
    {
        const size_t n = (size_t) std::min<uint64_t> (step, left);
        in.read (raw.data(), (std::streamsize) (n * bytesPerFrame));
        // A short read, as from a truncated file, stops feeding; the results then cover only what
        // was read.
        if (! in)
            break;
        // Samples become floats in [-1, 1). 16-bit values are divided by 32768. For 24-bit values,
        // the three bytes go into the top of a 32-bit word so the shift right by 8 carries the
        // sign, and the result is divided by 2^23: bytes 00 00 80 give -8388608, which is -1.0.
        for (size_t i = 0; i < n * (size_t) channels; ++i)
        {
            const char* p = raw.data() + i * (size_t) info.bits / 8;
            if (info.format == 3)
                std::memcpy (&frames[i], p, 4);
            else if (info.bits == 16)
                frames[i] = (float) (int16_t) ((uint8_t) p[0] | ((uint8_t) p[1] << 8)) / 32768.0f;
            else
                frames[i] = (float) ((int32_t) (((uint32_t) (uint8_t) p[0] << 8) | ((uint32_t) (uint8_t) p[1] << 16) | ((uint32_t) (uint8_t) p[2] << 24)) >> 8) / 8388608.0f;
        }
        ebur128_add_frames_float (st, frames.data(), n);
        left -= n;
        double m, s;
        // Momentary and short-term loudness are read after each step and their maxima kept. A
        // failed query leaves the maximum unchanged, and one never updated prints as negative
        // infinity.
        if (ebur128_loudness_momentary (st, &m) == EBUR128_SUCCESS && m > maxM)
            maxM = m;
        if (ebur128_loudness_shortterm (st, &s) == EBUR128_SUCCESS && s > maxS)
            maxS = s;
    }

    double integrated = 0, range = 0, tp = 0;
    ebur128_loudness_global (st, &integrated);
    ebur128_loudness_range (st, &range);
    // The file's true peak is the largest linear peak over all channels.
    for (int c = 0; c < channels; ++c)
    {
        double t = 0;
        ebur128_true_peak (st, (unsigned) c, &t);
        tp = std::max (tp, t);
    }
    // The 1e-10 floor keeps the logarithm finite for silence, which prints as -200 dBTP.
    std::printf ("libebur128: I %.2f LUFS  LRA %.2f LU  max M %.2f  max S %.2f LUFS  TP %.2f dBTP\n",
                 integrated, range, maxM, maxS, 20.0 * std::log10 (std::max (tp, 1e-10)));
    ebur128_destroy (&st);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Exit codes are 0 on success, 1 when writing or measuring fails, and 2 for any other command
    // line.
    if (argc == 4 && std::string (argv[1]) == "write")
        return writeProgram (argv[2], std::atof (argv[3])) ? 0 : 1;
    if (argc == 3 && std::string (argv[1]) == "measure")
        return measure (argv[2]);
    std::fprintf (stderr, "usage: varnolt_bench_peer write FILE SECONDS | measure FILE\n");
    return 2;
}

#include "ScanProgress.h"

#include "Terminal.h"

namespace varnolt::cli
{
ScanProgress::ScanProgress (int files, int workers, bool draw)
    : total (files), enabled (draw), partial (new std::atomic<double>[(size_t) std::max (1, workers)]),
      numWorkers (std::max (1, workers))
{
    for (int w = 0; w < numWorkers; ++w)
        partial[(size_t) w].store (0.0);
}

void ScanProgress::advance (int worker, double fraction, double seconds) noexcept
{
    if (worker >= 0 && worker < numWorkers)
        partial[(size_t) worker].store (fraction, std::memory_order_relaxed);
    audioMicros.fetch_add ((long long) (seconds * 1e6), std::memory_order_relaxed);
}

void ScanProgress::finish (int worker) noexcept
{
    if (worker >= 0 && worker < numWorkers)
        partial[(size_t) worker].store (0.0, std::memory_order_relaxed);
    done.fetch_add (1);
}

juce::String ScanProgress::line (int filesDone, int files, double fraction, double elapsed, double audioSeconds)
{
    juce::String s;
    s << progressBar (fraction, 20) << " " << filesDone << "/" << files << " files";
    if (elapsed > 0.5 && fraction > 0.0)
    {
        const double rate = (double) filesDone / elapsed;
        s << "  " << juce::String (rate, rate < 1.0 ? 2 : 1) << " files/s  "
          << juce::roundToInt (audioSeconds / elapsed) << "x real time  ETA "
          << clockTime (elapsed * (1.0 - fraction) / fraction);
    }
    return s;
}

void ScanProgress::draw()
{
    if (! enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    // At most ten times a second, also right after a clear: a catalogue of
    // short files must not turn into a stream of redraws.
    if (lastDraw != std::chrono::steady_clock::time_point() && now - lastDraw < std::chrono::milliseconds (100))
        return;
    lastDraw = now;

    // A file in flight counts with the share of it that is done.
    const int filesDone = done.load();
    double fraction = filesDone;
    for (int w = 0; w < numWorkers; ++w)
        fraction += partial[(size_t) w].load (std::memory_order_relaxed);
    fraction = total > 0 ? juce::jlimit (0.0, 1.0, fraction / total) : 1.0;

    const double elapsed = std::chrono::duration<double> (now - start).count();
    const auto text = line (filesDone, total, fraction, elapsed, (double) audioMicros.load() / 1e6);
    std::fprintf (stderr, "\r%s\x1b[K", text.toRawUTF8());
    std::fflush (stderr);
    shown = true;
}

void ScanProgress::clear()
{
    if (enabled && shown)
    {
        std::fprintf (stderr, "\r\x1b[K");
        std::fflush (stderr);
    }
    shown = false;
}
void ScanSummary::add (bool failedInput, double seconds, bool damagedFile, bool passesProfile)
{
    if (failedInput)
    {
        ++failed;
        return;
    }
    ++measured;
    audioSeconds += seconds;
    damaged += damagedFile ? 1 : 0;
    rejected += passesProfile ? 0 : 1;
}

juce::String ScanSummary::line (bool withProfile, std::chrono::steady_clock::duration taken) const
{
    juce::String text ("varnolt: scan: ");
    text << (measured + failed) << " files: " << measured << " measured";
    if (damaged > 0)
        text << " (" << damaged << " damaged)";
    text << ", " << failed << " failed";
    if (withProfile)
        text << ", " << rejected << " failing the profile";
    text << "; " << clockTime (audioSeconds) << " of audio in " << juce::String (std::chrono::duration<double> (taken).count(), 2)
         << " s\n";
    return text;
}
} // namespace varnolt::cli

#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <memory>

// The progress line of a scan of many files: files done of the total, files
// per second, how many times faster than real time, and the time left.
namespace varnolt::cli
{
class ScanProgress
{
public:
    // Draws only when `draw` (stderr is a terminal); counts either way.
    ScanProgress (int files, int workers, bool draw);

    // Worker thread `worker`: the file it measures is `fraction` done, and
    // `seconds` more of audio have been measured.
    void advance (int worker, double fraction, double seconds) noexcept;
    // Worker thread `worker`: its file is finished (measured or failed).
    void finish (int worker) noexcept;

    // Consumer thread: redraws at most ten times a second; clear() removes
    // the line before other output goes to the terminal.
    void draw();
    void clear();

    // The line for a state, kept apart from the clock for tests.
    static juce::String line (int done, int total, double fraction, double elapsed, double audioSeconds);

private:
    const int total;
    const bool enabled;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw {};
    bool shown = false;

    std::atomic<int> done { 0 };
    std::atomic<long long> audioMicros { 0 };
    // Per worker, the share of its current file; doubles stay lock-free here.
    std::unique_ptr<std::atomic<double>[]> partial;
    int numWorkers;
};
// What a scan of several files did, for the one line that ends it.
// The consumer thread only.
class ScanSummary
{
public:
    // One record: a failed input, or a measured one (damaged with
    // --allow-damaged; `passesProfile` true without a profile).
    void add (bool failedInput, double seconds, bool damagedFile, bool passesProfile);
    // "varnolt: scan: 3 files: 2 measured (1 damaged), 1 failed, 1 failing
    // the profile; 7:31.2 of audio in 2.41 s", with a line break.
    juce::String line (bool withProfile, std::chrono::steady_clock::duration taken) const;

private:
    int measured = 0, failed = 0, damaged = 0, rejected = 0;
    double audioSeconds = 0.0;
};
} // namespace varnolt::cli

#pragma once

#include "engines/Loudness.h"
#include "report/LoudnessTrace.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// The loudness of the whole session since the last start or reset, one
// point per second, for the session report. Memory is fixed when it is
// prepared: when every point is taken, neighbouring points are merged in
// pairs (each then spans twice as long), so a session of any length fits.
//
// Thread contracts: prepare on the message thread while audio is stopped;
// the loudness engine's callbacks (restarted, secondEnded) and addOvers on
// the audio thread only, never allocating, locking or waiting; read on any
// other thread. The points are published under a sequence count (a seqlock
// whose every field is a relaxed atomic word): the audio thread never waits
// for a reader, and a reader copies again when the writer moved under it.
class SessionTrace : public qvr::master::Loudness::SecondListener
{
public:
    // Twelve hours at one point per second before the first merge.
    static constexpr int kDefaultCapacity = 12 * 60 * 60;
    // A plug-in instance's: six hours (430 kB; a host may run dozens of
    // instances), after which its points span 2 s, then 4 s, ...
    static constexpr int kInstanceCapacity = 6 * 60 * 60;

    // Allocates room for `capacity` points (even, at least 2; allocates only
    // when that changes) and starts an empty trace.
    void prepare (int capacity = kDefaultCapacity);

    // Audio thread: overs counted since the last call; they go to the point
    // of the second the engine is filling.
    void addOvers (int overs) noexcept { pendingOvers += overs; }

    void restarted() noexcept override;
    void secondEnded (const qvr::master::Loudness::Second& second) noexcept override;

    // Any thread but the audio thread: copies the points into `out` (which
    // allocates). False, with `out` untouched, when the writer kept moving
    // under the copy for too long (it rarely moves for more than a few
    // microseconds at once).
    bool read (qvr::report::LoudnessTrace& out) const;

    int getCapacity() const noexcept { return capacity; }
    // Memory held for the points.
    size_t getStateBytes() const noexcept;

private:
    struct Point
    {
        std::atomic<float> momentary, shortTerm, integrated, truePeak;
        std::atomic<int> overs;
    };

    // A point as the audio thread builds it.
    struct Values
    {
        float momentary = qvr::levels::kNoReading, shortTerm = qvr::levels::kNoReading;
        float integrated = qvr::levels::kNoReading, truePeak = qvr::levels::kNoReading;
        int overs = 0;
        void fold (const Values& later) noexcept;
    };

    void beginWrite() noexcept;
    void endWrite() noexcept;
    void store (int index, const Values& v) noexcept;
    Values load (int index) const noexcept;
    void append (const Values& v, double seconds) noexcept;
    void mergePairs() noexcept;

    std::unique_ptr<Point[]> points;
    int capacity = 0;

    // Published (under `sequence`).
    std::atomic<std::uint32_t> sequence { 0 }; // odd while the writer changes what follows
    std::atomic<int> count { 0 };
    std::atomic<int> span { 1 };         // seconds per point
    std::atomic<double> seconds { 0.0 }; // length of the points together

    // Audio thread only: the point being built until it spans `span`.
    Values pending;
    double pendingSeconds = 0.0;
    bool pendingUsed = false;
    int pendingOvers = 0;
};

/*
 * Records the session's loudness in a fixed array of points that the audio thread fills and other
 * threads copy. secondEnded gathers each second from the engine into a pending point until it
 * spans `span` seconds; append then publishes it. When the array fills, mergePairs folds
 * neighbours in place and doubles the span. Every change to count, span, seconds or the points
 * sits between beginWrite and endWrite, which keep the sequence odd for the length of the change.
 * read copies only when the sequence is even and unchanged from before to after the copy, and
 * tries again otherwise.
 */
#include "processor/SessionTrace.h"

#include <algorithm>
#include <thread>

// The audio thread stores the published double `seconds`, and this keeps that store from ever
// taking a lock.
static_assert (std::atomic<double>::is_always_lock_free, "the trace's length must be lock-free");

// Joins two consecutive points. The loudest momentary and true peak win, short-term and integrated
// take the later point's reading (the state at the end of the joined span), and overs add up.
void SessionTrace::Values::fold (const Values& later) noexcept
{
    momentary = std::max (momentary, later.momentary);
    shortTerm = later.shortTerm;
    integrated = later.integrated;
    truePeak = std::max (truePeak, later.truePeak);
    overs += later.overs;
}

void SessionTrace::prepare (int wanted)
{
    // Rounded up to an even count, so that a full array halves with no point left without a
    // partner. For example, 7 becomes 8, and 0 or any negative number becomes 2.
    wanted = std::max (2, wanted + (wanted & 1));
    // Allocates only when the size changes; the trace is emptied in both cases.
    if (points == nullptr || capacity != wanted)
    {
        points = std::make_unique<Point[]> ((size_t) wanted);
        capacity = wanted;
    }
    restarted();
}

void SessionTrace::beginWrite() noexcept
{
    // Makes the sequence odd before any published field changes. The release fence orders this odd
    // value ahead of the relaxed stores that follow it.
    sequence.store (sequence.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
}

void SessionTrace::endWrite() noexcept
{
    // Makes the sequence even again. The release store publishes every change made since
    // beginWrite to a reader that loads the sequence with acquire.
    sequence.store (sequence.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}

void SessionTrace::store (int i, const Values& v) noexcept
{
    // Each field is stored on its own and relaxed. A reader sees them together only because the
    // caller writes between beginWrite and endWrite.
    auto& p = points[(size_t) i];
    p.momentary.store (v.momentary, std::memory_order_relaxed);
    p.shortTerm.store (v.shortTerm, std::memory_order_relaxed);
    p.integrated.store (v.integrated, std::memory_order_relaxed);
    p.truePeak.store (v.truePeak, std::memory_order_relaxed);
    p.overs.store (v.overs, std::memory_order_relaxed);
}

SessionTrace::Values SessionTrace::load (int i) const noexcept
{
    const auto& p = points[(size_t) i];
    return { p.momentary.load (std::memory_order_relaxed), p.shortTerm.load (std::memory_order_relaxed),
             p.integrated.load (std::memory_order_relaxed), p.truePeak.load (std::memory_order_relaxed),
             p.overs.load (std::memory_order_relaxed) };
}

void SessionTrace::restarted() noexcept
{
    // Only the published fields go under the sequence. The pending point belongs to the audio
    // thread alone and is reset outside it.
    beginWrite();
    count.store (0, std::memory_order_relaxed);
    span.store (1, std::memory_order_relaxed);
    seconds.store (0.0, std::memory_order_relaxed);
    endWrite();
    pending = {};
    pendingSeconds = 0.0;
    pendingUsed = false;
    pendingOvers = 0;
}

void SessionTrace::secondEnded (const qvr::master::Loudness::Second& s) noexcept
{
    if (points == nullptr)
        return;
    // The overs counted since the last second go into this second's values, and the counter starts
    // again from zero.
    const Values v { s.maxMomentary, s.shortTerm, s.integrated, s.truePeak, pendingOvers };
    pendingOvers = 0;

    // A second of no length is the ringing after a programme's end that
    // came just after a whole second: it belongs to the last point.
    if (s.seconds <= 0.0 && ! pendingUsed && count.load (std::memory_order_relaxed) > 0)
    {
        // Taken only when no pending point is open; otherwise the empty second is folded into
        // pending below. The last point keeps its momentary, short-term and integrated values, and
        // only its true peak and overs change.
        const int last = count.load (std::memory_order_relaxed) - 1;
        auto merged = load (last);
        merged.truePeak = std::max (merged.truePeak, v.truePeak);
        merged.overs += v.overs;
        beginWrite();
        store (last, merged);
        endWrite();
        return;
    }

    // The first second of a point replaces the defaults, and later seconds fold into it.
    if (pendingUsed)
        pending.fold (v);
    else
        pending = v;
    pendingUsed = true;
    pendingSeconds += s.seconds;

    // A whole span, or the unfinished end of a programme, makes a point.
    if (pendingSeconds >= (double) span.load (std::memory_order_relaxed) || s.seconds < 1.0)
    {
        // With span 2, a whole second leaves pending at 1.0 s and the next brings it to 2.0 s,
        // which appends. A final second of 0.4 s appends at once, so the point covers 1.4 s, and
        // `seconds` adds that true length.
        append (pending, pendingSeconds);
        pending = {};
        pendingSeconds = 0.0;
        pendingUsed = false;
    }
}

void SessionTrace::append (const Values& v, double length) noexcept
{
    beginWrite();
    // n is always below capacity here, because the array is halved the moment its last place is
    // taken.
    const int n = count.load (std::memory_order_relaxed);
    store (n, v);
    count.store (n + 1, std::memory_order_relaxed);
    seconds.store (seconds.load (std::memory_order_relaxed) + length, std::memory_order_relaxed);
    endWrite();
    // Merged as soon as the last place is taken, so the next point is built
    // over the doubled span from its first second.
    if (n + 1 == capacity)
        mergePairs();
}

void SessionTrace::mergePairs() noexcept
{
    // Once per doubling of the session: a pass over the points, in place.
    beginWrite();
    // Point i/2 is written only after points i and i+1 are read, and i/2 never exceeds i, so the
    // pass never overwrites a point it still needs. Count equals the even capacity here; for
    // example, 8 points become 4 of twice the span, while `seconds` stays the same.
    const int n = count.load (std::memory_order_relaxed);
    for (int i = 0; i + 1 < n; i += 2)
    {
        auto v = load (i);
        v.fold (load (i + 1));
        store (i / 2, v);
    }
    count.store (n / 2, std::memory_order_relaxed);
    span.store (span.load (std::memory_order_relaxed) * 2, std::memory_order_relaxed);
    endWrite();
}

bool SessionTrace::read (qvr::report::LoudnessTrace& out) const
{
    // Before prepare there is nothing to copy: the result is an empty trace, and the call
    // succeeds.
    if (points == nullptr)
    {
        out = {};
        return true;
    }
    qvr::report::LoudnessTrace copy;
    // After this many tries it gives up and returns false, leaving `out` as it was.
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        // An odd sequence means the writer is in the middle of a change; yielding gives it time to
        // finish.
        if ((before & 1u) != 0)
        {
            std::this_thread::yield();
            continue;
        }
        // Count may move after the sequence was read. The clamp keeps the copy inside the array,
        // and the check below throws such a copy away.
        const int n = std::clamp (count.load (std::memory_order_relaxed), 0, capacity);
        copy.secondsPerPoint = span.load (std::memory_order_relaxed);
        copy.seconds = seconds.load (std::memory_order_relaxed);
        // The allocation here is one reason the audio thread must not call read.
        copy.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const auto v = load (i);
            copy.momentary[(size_t) i] = v.momentary;
            copy.shortTerm[(size_t) i] = v.shortTerm;
            copy.integrated[(size_t) i] = v.integrated;
            copy.truePeak[(size_t) i] = v.truePeak;
            copy.overs[(size_t) i] = v.overs;
        }
        // Keeps the relaxed loads of the copy ahead of the second read of the sequence.
        std::atomic_thread_fence (std::memory_order_acquire);
        // The sequence was even before the copy and is unchanged after it, so no write overlapped
        // the copy.
        if (sequence.load (std::memory_order_relaxed) == before)
        {
            out = std::move (copy);
            return true;
        }
    }
    return false;
}

size_t SessionTrace::getStateBytes() const noexcept
{
    // Counts the object plus the array of points, which is sized by capacity, not by count.
    return sizeof (*this) + (size_t) capacity * sizeof (Point);
}

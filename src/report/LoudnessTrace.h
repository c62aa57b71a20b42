#pragma once

#include "engines/MeterConstants.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// Loudness over time, as the report draws and lists it: one point per span
// of the programme (a second, or a power of two of seconds once a long
// session has had its neighbouring points merged).
namespace qvr::report
{
struct LoudnessTrace
{
    double secondsPerPoint = 1.0;
    // The programme's length: the points' spans, the last of which may be
    // shorter (the end of a file).
    double seconds = 0.0;

    std::vector<float> momentary;  // highest momentary loudness within the point, LUFS (-100 none)
    std::vector<float> shortTerm;  // short-term loudness at the point's end, LUFS
    std::vector<float> integrated; // integrated loudness so far, at the point's end, LUFS
    std::vector<float> truePeak;   // highest true peak within the point, dBTP (-100 none)
    std::vector<int> overs;        // overs counted within the point, both channels

    // Where the range band sits: the meter's own ends of its loudness range
    // (the 10th and 95th percentiles of the gated short-term blocks), LUFS;
    // -100 when there is no range.
    float rangeLow = qvr::levels::kNoReading, rangeHigh = qvr::levels::kNoReading;

    size_t size() const noexcept { return momentary.size(); }
    bool hasRange() const noexcept { return rangeLow > qvr::levels::kNoReading && rangeHigh >= rangeLow; }
    // Where point i ends and begins, seconds from the start.
    double endOf (size_t i) const noexcept { return std::min ((double) (i + 1) * secondsPerPoint, seconds); }
    double startOf (size_t i) const noexcept { return (double) i * secondsPerPoint; }

    void resize (size_t n)
    {
        momentary.resize (n);
        shortTerm.resize (n);
        integrated.resize (n);
        truePeak.resize (n);
        overs.resize (n);
    }
};
} // namespace qvr::report

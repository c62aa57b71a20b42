#pragma once

#include "engines/MeterConstants.h"

#include <cstddef>
#include <vector>

// Loudness over time, as the programme picture draws it: the momentary and
// short-term values and the true peak of each step of the programme.
namespace qvr::report
{
struct LoudnessTrace
{
    static constexpr double kStepSeconds = 0.1;

    // Point i describes the audio up to (i + 1) * kStepSeconds.
    std::vector<float> momentary, shortTerm; // LUFS, -100 for no signal
    std::vector<float> truePeak;             // dBTP of the step's own audio

    // Where the range band sits: the meter's own ends of its loudness range
    // (the 10th and 95th percentiles of the gated short-term blocks), LUFS;
    // -100 when there is no range.
    float rangeLow = qvr::levels::kNoReading, rangeHigh = qvr::levels::kNoReading;

    size_t size() const noexcept { return momentary.size(); }
    bool hasRange() const noexcept { return rangeLow > qvr::levels::kNoReading && rangeHigh >= rangeLow; }
};
} // namespace qvr::report

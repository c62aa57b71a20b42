#pragma once

#include "processor/PluginProcessor.h"
#include "engines/HalfBandUpsampler.h"
#include "engines/MeterConstants.h"

#include <vector>

// Loudness over time for the programme picture: the processor's momentary and
// short-term values and the true peak of each step, one point per 100 ms of
// audio. Only recorded when a picture is asked for.
namespace varnolt::cli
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

// Takes a point each time the measured audio crosses a step boundary. The
// true peak per step comes from the same 4x upsampler the loudness engine
// uses, so the marks agree with the report's true-peak maximum.
// Thread contract: one thread, the one that feeds the measurement.
class TraceRecorder
{
public:
    TraceRecorder (double sampleRate, int maxBlock, juce::int64 expectedSamples);

    // After the loudness meter has measured the same n samples of `audio`
    // (channels 0 and 1): reads its values.
    void add (const juce::AudioBuffer<float>& audio, int n, const qvr::master::Loudness& loudness);

    // The trace, with a last point for a final partial step; the last point's
    // true peak includes the ringing after the end, as the meter's does.
    LoudnessTrace finish (const qvr::master::Loudness& loudness);

private:
    void push (const qvr::master::Loudness& loudness);

    double sampleRate;
    juce::int64 samples = 0;
    juce::int64 stepsTaken = 0;
    float stepPeak = 0.0f;
    bool stepHasAudio = false;
    juce::AudioBuffer<float> scratch;
    qvr::master::HalfBandUpsampler upsampler;
    LoudnessTrace trace;
};
} // namespace varnolt::cli

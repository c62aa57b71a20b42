#pragma once

#include "processor/PluginProcessor.h"
#include "engines/HalfBandUpsampler.h"
#include "engines/MeterConstants.h"
#include "report/LoudnessTrace.h"

#include <vector>

// Records the programme picture's loudness over time while a file is
// measured, one point per 100 ms of audio. Only when a picture is asked for.
namespace varnolt::cli
{
using qvr::report::LoudnessTrace;

// Takes a point each time the measured audio crosses a step boundary. The
// true peak per step comes from the same 4x upsampler the loudness engine
// uses, so the marks agree with the report's true-peak maximum.
// Thread contract: one thread, the one that feeds the measurement.
class TraceRecorder
{
public:
    TraceRecorder (double sampleRate, int maxBlock, juce::int64 expectedSamples);

    // After the processor has measured the same n samples of `audio`
    // (channels 0 and 1): reads its published values.
    void add (const juce::AudioBuffer<float>& audio, int n, const VelkMorvikProcessor& processor);

    // The trace, with a last point for a final partial step; the last point's
    // true peak includes the ringing after the end, as the meter's does.
    LoudnessTrace finish (const VelkMorvikProcessor& processor);

private:
    void push (const VelkMorvikProcessor& processor);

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

#include "LoudnessTrace.h"

#include <algorithm>
#include <cmath>

namespace varnolt::cli
{
TraceRecorder::TraceRecorder (double rate, int maxBlock, juce::int64 expectedSamples)
    : sampleRate (rate), scratch (2, juce::jmax (1, maxBlock))
{
    upsampler.prepare (2, juce::jmax (1, maxBlock));
    const auto points = (size_t) juce::jmax<juce::int64> (0, (juce::int64) ((double) expectedSamples / rate / LoudnessTrace::kStepSeconds) + 1);
    trace.momentary.reserve (points);
    trace.shortTerm.reserve (points);
    trace.truePeak.reserve (points);
}

void TraceRecorder::add (const juce::AudioBuffer<float>& audio, int n, const qvr::master::Loudness& loudness)
{
    if (n <= 0)
        return;
    // The engine measures non-finite samples as silence; so does this copy.
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* src = audio.getReadPointer (ch);
        float* dst = scratch.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            dst[i] = std::isfinite (src[i]) ? src[i] : 0.0f;
    }
    stepPeak = std::max (stepPeak, upsampler.processPeak (scratch.getArrayOfReadPointers(), n, stepPeak));
    stepHasAudio = true;

    samples += n;
    // A block is at most one step long, so it crosses at most one boundary;
    // the point is taken at the block's end, as soon as the value is out.
    const auto boundary = (juce::int64) std::llround ((double) (stepsTaken + 1) * LoudnessTrace::kStepSeconds * sampleRate);
    if (samples >= boundary)
        push (loudness);
}

LoudnessTrace TraceRecorder::finish (const qvr::master::Loudness& loudness)
{
    // The end of the programme lets the upsampler's delay out, as the
    // meter's own end does; it belongs to the last step.
    stepPeak = std::max (stepPeak, upsampler.flushPeak (stepPeak));
    if (stepHasAudio)
        push (loudness);
    else if (stepPeak > 0.0f && trace.size() > 0)
        trace.truePeak.back() = std::max (trace.truePeak.back(), 20.0f * std::log10 (stepPeak + 1e-9f));
    trace.rangeLow = loudness.getRangeLow();
    trace.rangeHigh = loudness.getRangeHigh();
    return std::move (trace);
}

void TraceRecorder::push (const qvr::master::Loudness& loudness)
{
    trace.momentary.push_back (loudness.getMomentary());
    trace.shortTerm.push_back (loudness.getShortTerm());
    trace.truePeak.push_back (stepPeak > 0.0f ? 20.0f * std::log10 (stepPeak + 1e-9f) : qvr::levels::kNoReading);
    stepPeak = 0.0f;
    stepHasAudio = false;
    ++stepsTaken;
}
} // namespace varnolt::cli

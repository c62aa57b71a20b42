#pragma once

#include "processor/MeterState.h"
#include "editor/lab/LabCard.h"
#include "editor/ui/HouseColours.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <functional>
#include <vector>

namespace qvr::meters
{
// Spectrum of the mono sum of the last 2048 samples on a 20 Hz .. 20 kHz log
// axis, +6 .. -72 dB, with a falling hold line. The analysis runs in paint
// and also leaves 256 smoothed levels in the shared SpectrumMeter.
class LabRtaMeter : public LabCard
{
public:
    static inline const juce::Colour kPhosphor = shell::house::kPhosphor;
    static constexpr int kFftOrder = 11;
    static constexpr int kFftSize = 1 << kFftOrder;
    static constexpr int kNumBins = kFftSize / 2 + 1;
    static constexpr int kExportColumns = shell::SpectrumMeter::kBins;
    static constexpr int kMinColumns = 24, kMaxColumns = 320;
    static constexpr float kFloor = -72.0f, kCeiling = 6.0f;

    // `currentRate` reports the host's sample rate; the bin width follows it.
    // Without one (or while it reports nonsense) the axis assumes 48 kHz.
    LabRtaMeter (const juce::String& title, PhaseFeed* feed, shell::SpectrumMeter* spectrum,
                 std::function<double()> currentRate = {});

    void paint (juce::Graphics& g) override;

    // One analysis step for `columnCount` display columns (kept in 24..320).
    void analyse (int columnCount);

    // Maps the bin levels onto `count` log-spaced columns; `out` must already
    // hold `count` entries when called from the paint path (no allocation).
    void colsFromMags (std::vector<float>& out, int count) const;

    const std::vector<float>& smoothedColumns() const noexcept { return smoothed; }
    const std::vector<float>& heldColumns() const noexcept { return held; }
    double analysisRate() const;

    PhaseFeed* feed = nullptr;
    shell::SpectrumMeter* spectrum = nullptr;

private:
    void resetColumns (int count);
    // The filled curve, its outline and the hold line over the plot area.
    void drawCurves (juce::Graphics& g, juce::Rectangle<float> plot);
    // "100", "1k" and "10k" along the bottom of the plot.
    void drawDecadeFigures (juce::Graphics& g, const float (&decadeX)[3], float px, float pw, float pb) const;

    std::function<double()> currentRate;
    juce::dsp::FFT fft { kFftOrder };
    float windowGain = 0.0f;
    double binWidth = 48000.0 / kFftSize;
    std::array<float, kFftSize> window {};
    std::array<float, 2 * kFftSize> fftBuffer {};
    std::array<float, kNumBins> magnitudes {};
    std::vector<float> columns, smoothed, held;
    std::vector<float> exportColumns, exportSmoothed;
    juce::Path fillPath, curvePath, holdPath;
};
} // namespace qvr::meters

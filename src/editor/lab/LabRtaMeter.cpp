/*
 * Turns the newest PhaseFeed samples into a log-frequency spectrum each time the card paints.
 * analyse windows the mono sum, runs the FFT and converts the bins to dB. It then maps them onto
 * one column per plot pixel and onto the fixed export columns, smooths both and lets a hold line
 * fall. paint draws the grid, drawCurves draws the filled curve and hold line, and
 * drawDecadeFigures draws the frequency figures. The vectors and paths are sized in the
 * constructor so painting does not grow them, and each paint advances the smoothing by one step.
 */
#include "editor/lab/LabRtaMeter.h"

#include <cmath>

namespace qvr::meters
{
namespace
{
// Instant rise, 35 % of the way down per analysis.
inline float riseFall (float previous, float next)
{
    // For example, previous -10 and next -30 give -17 dB, while previous -30 and next -10 give -10
    // at once.
    return next > previous ? next : previous + 0.35f * (next - previous);
}

constexpr float kHoldFall = 2.1666667f; // dB per analysis: 130 dB/s at 60 paints a second
constexpr float kDecades[] = { 100.0f, 1000.0f, 10000.0f };
constexpr const char* kDecadeText[] = { "100", "1k", "10k" };
constexpr float kDecadeBox[] = { 32.0f, 28.0f, 32.0f };
} // namespace

LabRtaMeter::LabRtaMeter (const juce::String& t, PhaseFeed* f, shell::SpectrumMeter* s, std::function<double()> rate)
    : LabCard (t), feed (f), spectrum (s), currentRate (std::move (rate))
{
    float sum = 0.0f;
    for (int i = 0; i < kFftSize; ++i)
    {
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) kFftSize);
        sum += window[(size_t) i];
    }
    // This is twice the reciprocal of the window sum, so a full-scale sine centred on a bin reads
    // 0 dB, because its raw magnitude is half the window sum.
    windowGain = 2.0f / sum;

    columns.reserve (kMaxColumns);
    smoothed.reserve (kMaxColumns);
    held.reserve (kMaxColumns);
    exportColumns.assign (kExportColumns, kFloor);
    exportSmoothed.assign (kExportColumns, kFloor);

    // Room for the largest curve, so building paths never grows them later.
    for (auto* p : { &fillPath, &curvePath, &holdPath })
        p->preallocateSpace (3 * (kMaxColumns + 4));
}

double LabRtaMeter::analysisRate() const
{
    // Any rate outside 8 kHz..768 kHz, or one that is infinite or NaN, falls back to 48 kHz.
    const double rate = currentRate ? currentRate() : 48000.0;
    return (std::isfinite (rate) && rate >= 8000.0 && rate <= 768000.0) ? rate : 48000.0;
}

void LabRtaMeter::resetColumns (int count)
{
    // Capacity was reserved for the widest plot, so this never allocates.
    columns.assign ((size_t) count, kFloor);
    smoothed.assign ((size_t) count, kFloor);
    held.assign ((size_t) count, kFloor);
}

void LabRtaMeter::analyse (int columnCount)
{
    if (feed == nullptr)
        return;

    // At 48 kHz each bin spans 48000 / 2048, about 23.4 Hz.
    binWidth = analysisRate() / kFftSize;

    // Reads kFftSize samples from writePos onward and wraps with a mask, which relies on
    // PhaseFeed::kSize being a power of two.
    const int start = feed->writePos.load (std::memory_order_relaxed);
    for (int j = 0; j < kFftSize; ++j)
    {
        const auto k = (size_t) ((start + j) & (PhaseFeed::kSize - 1));
        const float mono = (feed->left[k].load (std::memory_order_relaxed) + feed->right[k].load (std::memory_order_relaxed)) / 2.0f;
        // A non-finite sample would poison every bin; read it as silence.
        fftBuffer[(size_t) j] = std::isfinite (mono) ? mono * window[(size_t) j] : 0.0f;
    }
    // The frequency-only transform works in place over twice the FFT size, so the upper half is
    // cleared before each run.
    std::fill (fftBuffer.begin() + kFftSize, fftBuffer.end(), 0.0f);

    fft.performFrequencyOnlyForwardTransform (fftBuffer.data());

    for (int k = 0; k < kNumBins; ++k)
        magnitudes[(size_t) k] = 20.0f * std::log10 (fftBuffer[(size_t) k] * windowGain + 0.000000001f);

    const int n = juce::jlimit (kMinColumns, kMaxColumns, columnCount);
    if ((int) columns.size() != n)
        resetColumns (n);

    colsFromMags (columns, n);
    colsFromMags (exportColumns, kExportColumns);

    for (size_t i = 0; i < (size_t) n; ++i)
    {
        smoothed[i] = riseFall (smoothed[i], columns[i]);
        // The hold line falls by kHoldFall per analysis but never drops below the smoothed curve.
        held[i] = juce::jmax (held[i] - kHoldFall, smoothed[i]);
    }
    for (size_t i = 0; i < (size_t) kExportColumns; ++i)
        exportSmoothed[i] = riseFall (exportSmoothed[i], exportColumns[i]);

    if (spectrum != nullptr)
        for (size_t i = 0; i < (size_t) kExportColumns; ++i)
            spectrum->bins[i].store (exportSmoothed[i], std::memory_order_relaxed);
}

void LabRtaMeter::colsFromMags (std::vector<float>& out, int count) const
{
    if ((int) out.size() != count)
        out.resize ((size_t) count);

    const auto b = (float) binWidth;
    for (int i = 0; i < count; ++i)
    {
        // Column edges are spaced evenly in log frequency across three decades, 20 Hz to 20 kHz;
        // with 24 columns, column 0 runs from 20 to about 26.7 Hz.
        const float f0 = 20.0f * std::pow (1000.0f, (float) i / (float) count);
        const float f1 = 20.0f * std::pow (1000.0f, (float) (i + 1) / (float) count);
        const float k0 = f0 / b, k1 = f1 / b;

        float level;
        // At 23.4 Hz per bin that first column spans bins 0.85 to 1.14, under one bin wide, so it
        // interpolates at bin 0.995; high columns span hundreds of bins and take the loudest of
        // them.
        if (k1 - k0 < 1.0f)
        {
            // Narrower than a bin: interpolate between the two nearest bins.
            const float h = (k0 + k1) / 2.0f;
            const int l = juce::jlimit (0, kNumBins - 2, (int) std::floor (h));
            const float t = h - (float) l;
            level = (1.0f - t) * magnitudes[(size_t) l] + t * magnitudes[(size_t) l + 1];
        }
        else
        {
            const int first = juce::jlimit (0, kNumBins - 1, (int) std::floor (k0));
            // Both ends are widened to whole bins and clamped to the valid range, so any part of a
            // column above the last bin reads that last bin.
            const int last = juce::jlimit (0, kNumBins - 1, (int) std::ceil (k1));
            level = kFloor;
            for (int k = first; k <= last; ++k)
                level = juce::jmax (level, magnitudes[(size_t) k]);
        }
        out[(size_t) i] = juce::jlimit (kFloor, kCeiling, level);
    }
}

void LabRtaMeter::paint (juce::Graphics& g)
{
    if (palette == nullptr)
        return;

    paintCard (g);
    const auto content = contentArea (6.0f);
    const float th = paintCaption (g, content);

    const float cw = content.getWidth();
    const float ph = juce::jmax (content.getHeight() - th - 4.0f, 0.0f);
    if (cw < 30.0f || ph < 20.0f)
    {
        // The curves start again from the floor when the plot comes back.
        columns.clear();
        smoothed.clear();
        held.clear();
        return;
    }

    const float px = content.getX(), pt = content.getY() + th + 2.0f, pw = cw, pb = pt + ph;
    analyse (juce::roundToInt (cw));

    g.setColour (shell::house::kPlotBackground.withAlpha (0.82f));
    g.fillRect (px, pt, pw, ph);

    g.setColour (palette->accent.withAlpha (0.16f));
    float decadeX[3];
    for (int i = 0; i < 3; ++i)
    {
        // Positions on the three-decade axis: 100 Hz at log10(5) / 3, about 0.23 of the width, 1
        // kHz at 0.57 and 10 kHz at 0.90.
        decadeX[i] = px + pw * std::log10 (kDecades[i] / 20.0f) / 3.0f;
        g.fillRect ((float) juce::roundToInt (decadeX[i]), pt, 1.0f, ph);
    }

    g.setColour (kPhosphor.withAlpha (0.1f));
    // The 78 dB range split into thirteenths gives 6 dB each, so these lines sit at -18, -42 and
    // -66 dB.
    for (float frac : { 4.0f / 13.0f, 8.0f / 13.0f, 12.0f / 13.0f })
        g.fillRect (px, (float) juce::roundToInt (pt + ph * frac), pw, 1.0f);

    drawCurves (g, { px, pt, pw, ph });

    g.setColour (kPhosphor.withAlpha (0.22f));
    g.drawRect (juce::Rectangle<float> (px, pt, pw, ph), 1.0f);

    drawDecadeFigures (g, decadeX, px, pw, pb);
}

void LabRtaMeter::drawDecadeFigures (juce::Graphics& g, const float (&decadeX)[3], float px, float pw, float pb) const
{
    // Each figure sits on its line, kept inside the plot; on a narrow plot
    // the figures get smaller until neighbours are a space apart.
    constexpr float kSmallest = 9.0f;
    auto font = shell::mono (13.0f, true);
    float centre[3];
    for (;;)
    {
        bool clear = true;
        const float space = font.getStringWidthFloat (" ");
        for (int i = 0; i < 3; ++i)
        {
            const float half = font.getStringWidthFloat (kDecadeText[i]) / 2.0f;
            // Each figure is centred on its line but kept inside the plot; the jmax keeps the
            // limits in order when the plot is narrower than the figure.
            centre[i] = juce::jlimit (px + half, juce::jmax (px + half, px + pw - half), decadeX[i]);
            if (i > 0)
                clear = clear
                     && centre[i] - half
                            >= centre[i - 1] + font.getStringWidthFloat (kDecadeText[i - 1]) / 2.0f + space;
        }
        // The font shrinks in half-point steps until every pair clears, and it stops at 9 even if
        // the figures still overlap.
        if (clear || font.getHeight() <= kSmallest)
            break;
        font.setHeight (font.getHeight() - 0.5f);
    }

    // The quiet top of a spectrum runs along the bottom of the plot, right
    // through the figures: each gets a patch of the plot's own background.
    g.setFont (font);
    for (int i = 0; i < 3; ++i)
    {
        const float half = font.getStringWidthFloat (kDecadeText[i]) / 2.0f;
        g.setColour (shell::house::kPlotBackground.withAlpha (0.85f));
        g.fillRect (centre[i] - half - 1.0f, pb - 13.0f, 2.0f * half + 2.0f, 12.0f);
        g.setColour (palette->accent.withAlpha (0.8f));
        g.drawText (kDecadeText[i], juce::Rectangle<float> (centre[i] - kDecadeBox[i] / 2.0f, pb - 14.0f, kDecadeBox[i], 14.0f),
                    juce::Justification::centred, false);
    }
}

void LabRtaMeter::drawCurves (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const float px = plot.getX(), pt = plot.getY(), pw = plot.getWidth(), ph = plot.getHeight(), pb = plot.getBottom();
    // Maps +6 dB to the plot top and -72 dB to its bottom, clamping any value outside that range.
    const auto yOf = [&] (float v) { return pt + ph * (kCeiling - juce::jlimit (kFloor, kCeiling, v)) / (kCeiling - kFloor); };
    const int n = (int) smoothed.size();
    // Two columns are needed for the x spacing; with a null feed the vectors can stay empty, and
    // then nothing is drawn.
    if (n >= 2)
    {
        fillPath.clear();
        curvePath.clear();
        holdPath.clear();
        fillPath.startNewSubPath (px, pb);
        for (int i = 0; i < n; ++i)
        {
            const float x = px + (float) i * pw / (float) (n - 1);
            const float ys = yOf (smoothed[(size_t) i]);
            fillPath.lineTo (x, ys);
            if (i == 0)
            {
                curvePath.startNewSubPath (x, ys);
                holdPath.startNewSubPath (x, yOf (held[(size_t) i]));
            }
            else
            {
                curvePath.lineTo (x, ys);
                holdPath.lineTo (x, yOf (held[(size_t) i]));
            }
        }
        fillPath.lineTo (px + pw, pb);
        fillPath.closeSubPath();

        g.setColour (kPhosphor.withAlpha (0.26f));
        g.fillPath (fillPath);
        g.setColour (kPhosphor);
        g.strokePath (curvePath, juce::PathStrokeType (1.2f));
        g.setColour (palette->accent.withAlpha (0.85f));
        g.strokePath (holdPath, juce::PathStrokeType (1.0f));
    }
}
} // namespace qvr::meters

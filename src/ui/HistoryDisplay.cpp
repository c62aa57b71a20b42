#include "ui/HistoryDisplay.h"

#include "PluginProcessor.h"

#include <cmath>

namespace qvr::shell
{
namespace
{
const juce::Colour kGreen (0xff00ff41);
const juce::Colour kLightGreen (0xff55ee77);
const juce::Colour kYellow (0xffcccc33);
const juce::Colour kRed (0xffff3333);
const juce::Colour kSeparator (0xff222222);
const juce::Colour kGrid (0xff1a1a1a);
const juce::Colour kTimeText (0xff555555);

constexpr const char* kLaneLabel[4] = { "PEAK", "RMS / VU", "PHASE", "DC OFFSET" };

inline float finiteOr (float v, float fallback) { return std::isfinite (v) ? v : fallback; }
inline float load (const std::atomic<float>& a, float fallback) { return finiteOr (a.load (std::memory_order_relaxed), fallback); }

// Level position 0..1 for -60..0 dBFS.
inline float levelPos (float db) { return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f); }
// Full DC deflection at 2 % of full scale.
inline float dcPos (float v) { return juce::jlimit (-1.0f, 1.0f, 50.0f * v); }

struct Lane
{
    float cx, V, yb, yt, depthHeight;
    float Y (float t) const { return yb - t * depthHeight; }
    float D (float t) const { return V * (1.0f - 0.85f * t); }
};

inline float opacity (float t) { return 1.0f - 0.7f * t; }

// Draws a trace segment by segment, or collects it into one path per colour
// that is then filled under an alpha ramp matching opacity(t) row by row.
class TraceSink
{
public:
    TraceSink (juce::Graphics& gc, const Lane& l, bool batch, juce::Path* paths) : g (gc), lane (l), batched (batch), scratch (paths)
    {
        if (batched)
            for (int i = 0; i < 3; ++i)
                scratch[i].clear();
    }

    void segment (int slot, juce::Colour colour, float baseAlpha, float a, juce::Line<float> line, float width)
    {
        if (batched)
        {
            scratch[slot].addLineSegment (line, width);
            colours[slot] = colour;
            alphas[slot] = baseAlpha;
        }
        else
        {
            g.setColour (colour.withAlpha (baseAlpha * a));
            g.drawLine (line, width);
        }
    }

    void flush()
    {
        if (! batched)
            return;
        for (int i = 0; i < 3; ++i)
        {
            if (scratch[i].isEmpty())
                continue;
            g.setGradientFill (juce::ColourGradient::vertical (colours[i].withAlpha (alphas[i] * opacity (0.0f)), lane.yb,
                                                               colours[i].withAlpha (alphas[i] * opacity (1.0f)), lane.yt));
            g.fillPath (scratch[i]);
            scratch[i].clear();
        }
    }

private:
    juce::Graphics& g;
    const Lane& lane;
    bool batched;
    juce::Path* scratch;
    juce::Colour colours[3];
    float alphas[3] {};
};

// A vertical gradient from 0x0d0d0d to 0x060606 holds only eight grey
// levels, so it is filled as eight solid bands instead of a per-pixel
// gradient over the whole area: the same picture (a band edge may sit half a
// row from where the gradient's table puts it) at a fraction of the cost.
void paintBackground (juce::Graphics& g, juce::Rectangle<int> area)
{
    constexpr int kTop = 0x0d, kBottom = 0x06;
    const int h = area.getHeight();
    int rowStart = 0;
    int level = -1;
    for (int row = 0; row <= h; ++row)
    {
        // Level at the row's centre, rounded as the gradient table rounds it.
        const int rowLevel = row < h ? juce::roundToInt (kTop + (kBottom - kTop) * ((float) row + 0.5f) / (float) h) : -1;
        if (rowLevel == level)
            continue;
        if (level >= 0)
        {
            g.setColour (juce::Colour ((juce::uint8) level, (juce::uint8) level, (juce::uint8) level));
            g.fillRect (area.getX(), area.getY() + rowStart, area.getWidth(), row - rowStart);
        }
        level = rowLevel;
        rowStart = row;
    }
}
} // namespace

HistoryDisplay::HistoryDisplay()
{
    for (auto& p : scratch)
        p.preallocateSpace (600 * 16);
}

void HistoryDisplay::draw (juce::Graphics& g, juce::Rectangle<int> area, const VelkMorvikProcessor& processor)
{
    draw (g, area, processor.history.data(), (int) processor.history.size(),
          processor.historyWritePos.load (std::memory_order_relaxed), processor.historyCount.load (std::memory_order_relaxed));
}

void HistoryDisplay::draw (juce::Graphics& g, juce::Rectangle<int> area, const HistoryPoint* ring, int ringSize,
                           int writePos, int count)
{
    const float x = (float) area.getX(), y = (float) area.getY();
    const int w = area.getWidth(), h = area.getHeight();

    paintBackground (g, area);

    if (count <= 0 || ring == nullptr || ringSize <= 0)
    {
        g.setColour (kGreen.withAlpha (0.3f));
        g.setFont (juce::Font (16.0f));
        g.drawText ("Waiting for signal...", area, juce::Justification::centred, false);
        return;
    }

    const int n = juce::jmin (count, ringSize);
    const auto point = [&] (int m) -> const HistoryPoint& {
        return ring[(size_t) ((((writePos - n + m) % ringSize) + ringSize) % ringSize)];
    };
    const auto depth = [&] (int m) { return n > 1 ? (float) (n - 1 - m) / (float) (n - 1) : 0.0f; };

    const int lw = w / 4;
    const bool batch = n >= kBatchFromPoints;

    for (int i = 0; i < 4; ++i)
    {
        const int kind = kLaneOrder[i];
        const float left = x + (float) (i * lw);
        const Lane lane { left + (float) lw / 2.0f, (float) (lw - 16), y + (float) h - 28.0f, y + 8.0f, (float) (h - 36) };
        const float cx = lane.cx;

        if (i > 0)
        {
            g.setColour (kSeparator);
            g.fillRect (juce::Rectangle<float> (left, y, 1.0f, (float) h));
        }

        g.setColour (kGreen.withAlpha (0.6f));
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (kLaneLabel[kind], juce::Rectangle<float> (left, y + (float) h - 22.0f, (float) lw, 20.0f),
                    juce::Justification::centred, false);

        if (count > 100)
        {
            g.setFont (juce::Font (12.0f));
            for (int s = 100; s < n; s += 100)
            {
                const float t = (float) s / (float) (n - 1);
                const int row = (int) lane.Y (t);
                const float half = lane.D (t) / 2.0f;
                g.setColour (kGrid);
                g.drawHorizontalLine (row, cx - half, cx + half);
                if (i == 0)
                {
                    g.setColour (kTimeText);
                    g.drawText (juce::String (s / 10) + "s", juce::Rectangle<int> ((int) (cx - half) - 24, row - 6, 22, 12),
                                juce::Justification::centredRight, false);
                }
            }
        }

        if (count >= 2 && n >= 2)
        {
            TraceSink sink (g, lane, batch, scratch);
            for (int m = 1; m < n; ++m)
            {
                const auto& o = point (m - 1);
                const auto& e = point (m);
                const float to = depth (m - 1), te = depth (m);
                const float a = (opacity (te) + opacity (to)) / 2.0f;
                const float Yo = lane.Y (to), Ye = lane.Y (te), Do = lane.D (to), De = lane.D (te);

                switch (kind)
                {
                    case 0: // PEAK
                    {
                        const float pe = levelPos (load (e.peakL, -100.0f)), po = levelPos (load (o.peakL, -100.0f));
                        sink.segment (0, kGreen, 1.0f, a,
                                      { cx - De / 2.0f + 0.45f * De * pe, Ye, cx - Do / 2.0f + 0.45f * Do * po, Yo }, 1.5f);
                        const float re = levelPos (load (e.peakR, -100.0f)), ro = levelPos (load (o.peakR, -100.0f));
                        sink.segment (1, kLightGreen, 1.0f, a,
                                      { cx + 0.05f * De + 0.45f * De * re, Ye, cx + 0.05f * Do + 0.45f * Do * ro, Yo }, 1.5f);
                        break;
                    }
                    case 1: // RMS / VU: bars at the newer point, each its own opacity
                    {
                        const float bar = 0.4f * De;
                        g.setColour (kGreen.withAlpha (0.7f * a));
                        g.fillRect (juce::Rectangle<float> (cx - bar - 1.0f, Ye - 1.0f, bar * levelPos (load (e.rmsL, -100.0f)), 2.0f));
                        g.setColour (kLightGreen.withAlpha (0.7f * a));
                        g.fillRect (juce::Rectangle<float> (cx + 1.0f, Ye - 1.0f, bar * levelPos (load (e.rmsR, -100.0f)), 2.0f));
                        break;
                    }
                    case 2: // PHASE, coloured by the segment's mean correlation
                    {
                        const float pe = juce::jlimit (-1.0f, 1.0f, load (e.phase, 0.0f));
                        const float po = juce::jlimit (-1.0f, 1.0f, load (o.phase, 0.0f));
                        const float q = (pe + po) / 2.0f;
                        const int slot = q > 0.5f ? 0 : (q > 0.0f ? 1 : 2);
                        const juce::Colour colour = slot == 0 ? kGreen : (slot == 1 ? kYellow : kRed);
                        sink.segment (slot, colour, 1.0f, a, { cx + 0.4f * De * pe, Ye, cx + 0.4f * Do * po, Yo }, 1.5f);
                        break;
                    }
                    default: // DC OFFSET
                    {
                        sink.segment (0, kGreen, 0.8f, a,
                                      { cx - 0.2f * De + 0.2f * De * dcPos (load (e.dcL, 0.0f)), Ye,
                                        cx - 0.2f * Do + 0.2f * Do * dcPos (load (o.dcL, 0.0f)), Yo }, 1.0f);
                        sink.segment (1, kLightGreen, 0.8f, a,
                                      { cx + 0.2f * De + 0.2f * De * dcPos (load (e.dcR, 0.0f)), Ye,
                                        cx + 0.2f * Do + 0.2f * Do * dcPos (load (o.dcR, 0.0f)), Yo }, 1.0f);
                        break;
                    }
                }
            }
            sink.flush();
        }

        const float V = lane.V;
        g.setColour (kGreen.withAlpha (0.15f));
        g.drawLine (cx - V / 2.0f, lane.yb, cx - 0.15f * V / 2.0f, lane.yt, 1.0f);
        g.drawLine (cx + V / 2.0f, lane.yb, cx + 0.15f * V / 2.0f, lane.yt, 1.0f);
    }
}
} // namespace qvr::shell

#include "editor/ui/HistoryDisplay.h"

#include "editor/ui/HouseColours.h"
#include "engines/MeterConstants.h"

#include <array>
#include <cmath>

namespace qvr::shell
{
namespace
{
using namespace house;
using qvr::levels::kNoReading;

constexpr const char* kLaneLabel[4] = { "PEAK", "RMS / VU", "PHASE", "DC OFFSET" };
constexpr int kDcLane = 3;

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

// The n newest points of the ring, m = 0 (oldest) to n - 1 (newest), and
// their depth: 0 for the newest at the bottom, 1 for the oldest at the top.
struct Points
{
    const HistoryRing& ring;
    int n;

    const HistoryPoint& operator[] (int m) const
    {
        return ring.points[(size_t) ((((ring.writePos - n + m) % ring.size) + ring.size) % ring.size)];
    }
    float depth (int m) const { return n > 1 ? (float) (n - 1 - m) / (float) (n - 1) : 0.0f; }
};

void drawLaneFrame (juce::Graphics& g, juce::Rectangle<float> lane, int position, int kind)
{
    if (position > 0)
    {
        g.setColour (kSeparator);
        g.fillRect (lane.withWidth (1.0f));
    }
    g.setColour (kGreen.withAlpha (0.6f));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (kLaneLabel[kind], juce::Rectangle<float> (lane.getX(), lane.getBottom() - 22.0f, lane.getWidth(), 20.0f),
                juce::Justification::centred, false);
}

// A line every 10 s of points; the leftmost lane also names them.
void drawTimeGrid (juce::Graphics& g, const Lane& lane, int n, bool withLabels)
{
    g.setFont (juce::Font (12.0f));
    for (int s = 100; s < n; s += 100)
    {
        const float t = (float) s / (float) (n - 1);
        const int row = (int) lane.Y (t);
        const float half = lane.D (t) / 2.0f;
        g.setColour (kGrid);
        g.drawHorizontalLine (row, lane.cx - half, lane.cx + half);
        if (withLabels)
        {
            g.setColour (kQuietText);
            g.drawText (juce::String (s / 10) + "s", juce::Rectangle<int> ((int) (lane.cx - half) - 24, row - 6, 22, 12),
                        juce::Justification::centredRight, false);
        }
    }
}

// One segment (or bar) of one lane between the older point o and the newer e.
void drawSegment (juce::Graphics& g, TraceSink& sink, const Lane& lane, int kind, const HistoryPoint& o, const HistoryPoint& e,
                  float to, float te)
{
    const float cx = lane.cx;
    const float a = (opacity (te) + opacity (to)) / 2.0f;
    const float Yo = lane.Y (to), Ye = lane.Y (te), Do = lane.D (to), De = lane.D (te);

    switch (kind)
    {
        case 0: // PEAK
        {
            const float pe = levelPos (load (e.peakL, kNoReading)), po = levelPos (load (o.peakL, kNoReading));
            sink.segment (0, kGreen, 1.0f, a, { cx - De / 2.0f + 0.45f * De * pe, Ye, cx - Do / 2.0f + 0.45f * Do * po, Yo }, 1.5f);
            const float re = levelPos (load (e.peakR, kNoReading)), ro = levelPos (load (o.peakR, kNoReading));
            sink.segment (1, kLightGreen, 1.0f, a, { cx + 0.05f * De + 0.45f * De * re, Ye, cx + 0.05f * Do + 0.45f * Do * ro, Yo }, 1.5f);
            break;
        }
        case 1: // RMS / VU: bars at the newer point, each its own opacity
        {
            const float bar = 0.4f * De;
            g.setColour (kGreen.withAlpha (0.7f * a));
            g.fillRect (juce::Rectangle<float> (cx - bar - 1.0f, Ye - 1.0f, bar * levelPos (load (e.rmsL, kNoReading)), 2.0f));
            g.setColour (kLightGreen.withAlpha (0.7f * a));
            g.fillRect (juce::Rectangle<float> (cx + 1.0f, Ye - 1.0f, bar * levelPos (load (e.rmsR, kNoReading)), 2.0f));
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
        default: break; // DC OFFSET: drawDcTraces
    }
}

// The mean of the last second of points. The block mean of ordinary music
// swings by a few hundredths as the bass moves; averaged over a second it
// settles near zero, while a real offset stays and shows as a line.
class MovingMean
{
public:
    float push (float v)
    {
        if (filled == HistoryDisplay::kDcMeanPoints)
            sum -= values[(size_t) next];
        else
            ++filled;
        values[(size_t) next] = v;
        sum += v;
        next = (next + 1) % HistoryDisplay::kDcMeanPoints;
        return sum / (float) filled;
    }

private:
    std::array<float, HistoryDisplay::kDcMeanPoints> values {};
    int filled = 0, next = 0;
    float sum = 0.0f;
};

void drawDcTraces (TraceSink& sink, const Lane& lane, const Points& points)
{
    MovingMean meanL, meanR;
    float oL = meanL.push (load (points[0].dcL, 0.0f)), oR = meanR.push (load (points[0].dcR, 0.0f));
    for (int m = 1; m < points.n; ++m)
    {
        const float eL = meanL.push (load (points[m].dcL, 0.0f)), eR = meanR.push (load (points[m].dcR, 0.0f));
        const float to = points.depth (m - 1), te = points.depth (m);
        const float a = (opacity (te) + opacity (to)) / 2.0f;
        const float Yo = lane.Y (to), Ye = lane.Y (te), Do = lane.D (to), De = lane.D (te), cx = lane.cx;
        sink.segment (0, kGreen, 0.8f, a, { cx - 0.2f * De + 0.2f * De * dcPos (eL), Ye, cx - 0.2f * Do + 0.2f * Do * dcPos (oL), Yo },
                      1.0f);
        sink.segment (1, kLightGreen, 0.8f, a,
                      { cx + 0.2f * De + 0.2f * De * dcPos (eR), Ye, cx + 0.2f * Do + 0.2f * Do * dcPos (oR), Yo }, 1.0f);
        oL = eL;
        oR = eR;
    }
}

void drawRails (juce::Graphics& g, const Lane& lane)
{
    const float V = lane.V;
    g.setColour (kGreen.withAlpha (0.15f));
    g.drawLine (lane.cx - V / 2.0f, lane.yb, lane.cx - 0.15f * V / 2.0f, lane.yt, 1.0f);
    g.drawLine (lane.cx + V / 2.0f, lane.yb, lane.cx + 0.15f * V / 2.0f, lane.yt, 1.0f);
}
} // namespace

HistoryDisplay::HistoryDisplay()
{
    for (auto& p : scratch)
        p.preallocateSpace (600 * 16);
}

void HistoryDisplay::draw (juce::Graphics& g, juce::Rectangle<int> area, const HistoryRing& ring)
{
    const float x = (float) area.getX(), y = (float) area.getY();
    const int w = area.getWidth(), h = area.getHeight();

    paintBackground (g, area);

    if (ring.count <= 0 || ring.points == nullptr || ring.size <= 0)
    {
        g.setColour (kGreen.withAlpha (0.3f));
        g.setFont (juce::Font (16.0f));
        g.drawText ("Waiting for signal...", area, juce::Justification::centred, false);
        return;
    }

    const Points points { ring, juce::jmin (ring.count, ring.size) };
    const int n = points.n;
    const int lw = w / 4;

    for (int i = 0; i < 4; ++i)
    {
        const int kind = kLaneOrder[i];
        const float left = x + (float) (i * lw);
        const Lane lane { left + (float) lw / 2.0f, (float) (lw - 16), y + (float) h - 28.0f, y + 8.0f, (float) (h - 36) };

        drawLaneFrame (g, { left, y, (float) lw, (float) h }, i, kind);
        if (ring.count > 100)
            drawTimeGrid (g, lane, n, i == 0);

        if (n >= 2)
        {
            TraceSink sink (g, lane, n >= kBatchFromPoints, scratch);
            if (kind == kDcLane)
                drawDcTraces (sink, lane, points);
            else
                for (int m = 1; m < n; ++m)
                    drawSegment (g, sink, lane, kind, points[m - 1], points[m], points.depth (m - 1), points.depth (m));
            sink.flush();
        }
        drawRails (g, lane);
    }
}

HistoryView::HistoryView (std::function<HistoryRing()> source) : ring (std::move (source))
{
    setOpaque (true); // the background bands cover every pixel
    setBufferedToImage (true);
    setInterceptsMouseClicks (false, false);
}

void HistoryView::refresh()
{
    const auto r = ring();
    if (r.writePos != drawnWritePos || r.count != drawnCount)
        repaint();
}

void HistoryView::paint (juce::Graphics& g)
{
    const auto r = ring();
    drawnWritePos = r.writePos;
    drawnCount = r.count;
    display.draw (g, getLocalBounds(), r);
}
} // namespace qvr::shell

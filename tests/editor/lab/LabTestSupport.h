#pragma once

#include "support/TestHost.h"
#include "editor/ui/HistoryDisplay.h"
#include "editor/ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Headless painting and pixel probes for the lab cards and the history display.
namespace lab_test
{
inline const qvr::shell::Palette& green() { return qvr::shell::palettes()[0]; }

// Paints `c` at w x h over the editor's background colour.
inline juce::Image paintComponent (juce::Component& c, int w, int h)
{
    c.setBounds (0, 0, w, h);
    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Graphics g (img);
    g.fillAll (green().background);
    c.paint (g);
    return img;
}

inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()) });
}

// Pixels in `area` (clipped to the image) for which `pred` holds.
inline int countPixels (const juce::Image& img, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& pred)
{
    area = area.getIntersection (img.getBounds());
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += pred (img.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

// Runs of columns in `area` holding at least one pixel for which `pred`
// holds; runs less than `join` columns apart count as one (the glyphs of one
// word). So the words of a row of text, left to right.
inline std::vector<juce::Range<int>> inkRuns (const juce::Image& img, juce::Rectangle<int> area,
                                              const std::function<bool (juce::Colour)>& pred, int join = 3)
{
    std::vector<juce::Range<int>> runs;
    for (int x = area.getX(); x < area.getRight(); ++x)
    {
        if (countPixels (img, { x, area.getY(), 1, area.getHeight() }, pred) == 0)
            continue;
        if (! runs.empty() && x - runs.back().getEnd() < join)
            runs.back().setEnd (x + 1);
        else
            runs.push_back ({ x, x + 1 });
    }
    return runs;
}

// Red-dominant like the warn colour, as opposed to the near-white text.
inline bool isWarnish (juce::Colour c) { return c.getRed() > 120 && c.getRed() > 2 * c.getGreen() && c.getRed() > 2 * c.getBlue(); }
inline bool isTextish (juce::Colour c) { return c.getRed() > 120 && c.getGreen() > 120 && c.getBlue() > 120; }

// The processor's history ring as the display reads it.
inline qvr::shell::HistoryRing historyOf (const VelkMorvikProcessor& p)
{
    return { p.history.data(), (int) p.history.size(), p.historyWritePos.load(), p.historyCount.load() };
}

// Writes `n` samples of the generator through the processor in 512-sample blocks.
inline void feed (testing_support::Host& host, int n, const std::function<void (int, float&, float&)>& gen)
{
    host.run (n, gen, 512);
}
} // namespace lab_test

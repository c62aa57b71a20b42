#include "editor/ui/StatusPanel.h"

#include "editor/ui/HouseColours.h"
#include "editor/ui/PanelText.h"

namespace qvr::shell
{
namespace
{
using namespace house;

void drawToggle (juce::Graphics& g, juce::Rectangle<int> zone, juce::Colour colour, const char* text)
{
    g.setColour (colour);
    g.drawRoundedRectangle (zone.toFloat(), 3.0f, 1.0f);
    g.drawText (text, zone, juce::Justification::centred, false);
}

// A caption smaller rather than cut when its column is narrow.
void drawCaption (juce::Graphics& g, juce::Rectangle<int> box, const char* text, float height)
{
    auto font = boldFont (height);
    font.setHeight (heightToFit (font, text, (float) box.getWidth()));
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centredLeft, false);
}
} // namespace

void drawStatusPanel (juce::Graphics& g, const StatusLayout& layout, bool traditionalFace, bool traditionalSpeed)
{
    g.setFont (boldFont (12.5f));
    drawToggle (g, layout.faceZone, kGreen.withAlpha (traditionalFace ? 1.0f : 0.7f),
                traditionalFace ? "FACE: TRADITIONAL" : "FACE: MD");
    drawToggle (g, layout.vuSpeedZone, traditionalSpeed ? kCyan : kGreen,
                traditionalSpeed ? "SPEED: TRADITIONAL" : "SPEED: MD");

    g.setColour (kGreen);
    drawCaption (g, layout.ditherCaption, "DITHER", 14.0f);
    drawCaption (g, layout.meteringCaption, "METERING", 14.0f);
    g.setColour (kGreen.withAlpha (0.85f));
    drawCaption (g, layout.bitsCaption, "BITS", 13.5f);
    drawCaption (g, layout.rmsWindowCaption, "RMS WINDOW", 13.5f);
    g.setColour (kGreen);
    drawCaption (g, layout.meterSpeedCaption, "METER SPEED", 14.0f);
}
} // namespace qvr::shell

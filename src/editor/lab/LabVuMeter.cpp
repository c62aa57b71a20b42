/*
 * Paints a VU card: a caption, a slate dial from drawSlateVU showing the published value, and a
 * readout row in figures under the dial.
 */
#include "editor/lab/LabVuMeter.h"

#include "editor/lab/SlateVuFace.h"
#include "editor/ui/PanelText.h"

namespace qvr::meters
{
LabVuMeter::LabVuMeter (const juce::String& t, std::atomic<float>* s) : LabCard (t), source (s) {}

juce::String LabVuMeter::readoutText (float vu)
{
    // The engine reads -60 with no channel and far below it in silence:
    // nothing measured. A real signal under the scale reads its bottom.
    if (! (vu > kNoSignal))
        return juce::String (shell::kNoReading) + " VU";
    return juce::String (juce::jmax (vu, -20.0f), 1) + " VU";
}

void LabVuMeter::paint (juce::Graphics& g)
{
    if (palette == nullptr)
        return;

    paintCard (g);
    const auto content = contentArea (6.0f);
    const float th = paintCaption (g, content);

    const float rh = content.getHeight() - th;
    // The readout row is at most 20 px high; the dial takes the rest minus a 4 px gap, and it is
    // skipped when that leaves under 12 px.
    const float f = juce::jmin (rh, 20.0f);
    const float d = juce::jmax (rh - f - 4.0f, 0.0f);
    if (d < 12.0f)
        return;

    const juce::Rectangle<float> dial (content.getX(), content.getY() + th + 2.0f, content.getWidth(), d);
    // A missing source reads -60, which readoutText shows as the mark.
    const float v = source != nullptr ? source->load (std::memory_order_relaxed) : -60.0f;
    const float shown = juce::jmax (v, -20.0f);

    // The channel text on the dial is the last character of the title.
    master::faces::drawSlateVU (g, dial, shown, title.getLastCharacters (1), calibration,
                                traditionalFace ? master::faces::paperPalette() : master::faces::qvrPalette(), true);

    g.setColour (palette->text);
    g.setFont (shell::mono (16.0f, true));
    g.drawText (readoutText (v),
                juce::Rectangle<float> (content.getX(), content.getY() + th + rh - f, content.getWidth(), f).toNearestInt(),
                juce::Justification::centred, true);
}
} // namespace qvr::meters

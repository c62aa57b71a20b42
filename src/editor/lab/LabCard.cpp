#include "editor/lab/LabCard.h"

#include "editor/ui/PanelText.h"

namespace qvr::meters
{
LabCard::LabCard (const juce::String& t) : title (t)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void LabCard::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void LabCard::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void LabCard::mouseUp (const juce::MouseEvent& e)
{
    // A drag that ends on the card is not a click.
    if (e.mouseWasClicked() && onClick)
        onClick();
}

void LabCard::drawQrGlyph (juce::Graphics& g, juce::Rectangle<float> area) const
{
    static constexpr const char* kRows[5] = { "#####", "#...#", "#.#.#", "#...#", "#####" };

    const float s = juce::jmin (area.getWidth(), area.getHeight()) / 5.0f;
    const float x0 = area.getCentreX() - 2.5f * s;
    const float y0 = area.getCentreY() - 2.5f * s;
    g.setColour (palette->accent.withAlpha (0.85f));
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            if (kRows[row][col] == '#')
                g.fillRect (x0 + (float) col * s, y0 + (float) row * s, s, s);
}

void LabCard::paintCard (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (palette->panel);
    g.fillRoundedRectangle (bounds, 4.0f);

    const auto edge = bounds.reduced (0.5f);
    if (hovered)
    {
        g.setColour (palette->accent.withAlpha (0.6f));
        g.drawRoundedRectangle (edge, 4.0f, 1.4f);
    }
    else
    {
        g.setColour (palette->accentDim);
        g.drawRoundedRectangle (edge, 4.0f, 1.0f);
    }
}

juce::Rectangle<float> LabCard::contentArea (float insetX) const
{
    return { insetX, 5.0f, juce::jmax (0.0f, (float) getWidth() - 2.0f * insetX),
             juce::jmax (0.0f, (float) getHeight() - 10.0f) };
}

float LabCard::paintCaption (juce::Graphics& g, juce::Rectangle<float> content) const
{
    const float th = juce::jmin (content.getHeight(), 18.0f);
    const float captionWidth = juce::jmax (content.getWidth() - 12.0f, 0.0f);

    // A long title on a narrow card gets smaller rather than cut.
    auto font = shell::mono (14.0f, true);
    font.setHeight (shell::heightToFit (font, title, captionWidth - 4.0f));
    g.setColour (palette->textDim);
    g.setFont (font);
    g.drawText (title, juce::Rectangle<float> (content.getX(), content.getY(), captionWidth, th),
                juce::Justification::centredLeft, true);

    const float glyph = juce::jmin (content.getWidth(), 11.0f);
    drawQrGlyph (g, { content.getRight() - glyph, content.getY(), glyph, th });
    return th;
}
} // namespace qvr::meters

#include "editor/lab/LabNumberMeter.h"

#include "editor/ui/PanelText.h"
#include "engines/MeterConstants.h"

namespace qvr::meters
{
namespace
{
// The widest number a value of this card can write: the font is sized for
// it, so the figures keep their size while the value moves.
juce::String widestNumber (int decimals)
{
    return decimals > 0 ? "-88." + juce::String::repeatedString ("8", decimals) : juce::String ("-88");
}

// The monospaced face at `height`, or smaller where `widest` would not fit `width`.
juce::Font fittedFont (float height, bool bold, const juce::String& widest, float width)
{
    auto font = shell::mono (height, bold);
    font.setHeight (shell::heightToFit (font, widest, width - 2.0f));
    return font;
}

void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box)
{
    g.drawFittedText (text, box.toNearestInt(), juce::Justification::centred, 1);
}
} // namespace

LabNumberMeter::LabNumberMeter (const juce::String& t, const juce::String& u, std::atomic<float>* s, int d)
    : LabCard (t), unit (u), source (s), decimals (d)
{
}

juce::String LabNumberMeter::numberText (float v, int decimals)
{
    return shell::readingText (v, decimals, qvr::levels::kSilence);
}

juce::String LabNumberMeter::widestLine (const juce::String& line) const
{
    // Each reading in the line replaced by the widest number it could show.
    juce::StringArray words;
    words.addTokens (line, " ", {});
    for (auto& word : words)
        if (word == shell::kNoReading || word.containsOnly ("-.0123456789"))
            word = widestNumber (decimals);
    return words.joinIntoString (" ");
}

juce::StringArray LabNumberMeter::companionLines (float width) const
{
    if (source1 == nullptr)
        return {};
    const auto read = [this] (const std::atomic<float>* s, bool measured) {
        return measured ? numberText (s->load (std::memory_order_relaxed), decimals) : juce::String (shell::kNoReading);
    };
    const float first = source1->load (std::memory_order_relaxed);
    const auto line1 = label1 + " " + read (source1, true);
    if (source2 == nullptr)
        return { line1 };
    // A value that only means something beside a measured first one.
    const auto line2 = label2 + " " + read (source2, ! secondNeedsFirst || numberText (first, decimals) != shell::kNoReading);

    // One line when the widest values fit it at full size, else one line each.
    const auto both = line1 + "  " + line2;
    if (shell::mono (kCompanionHeight, true).getStringWidthFloat (widestLine (both)) <= width - 2.0f)
        return { both };
    return { line1, line2 };
}

void LabNumberMeter::paint (juce::Graphics& g)
{
    if (palette == nullptr)
        return;

    paintCard (g);
    const auto content = contentArea (9.0f);
    const float th = paintCaption (g, content);
    const float cx = content.getX(), cw = content.getWidth();
    float y = content.getY() + th;
    const float rh = content.getHeight() - th;

    // The number fits the width as well as the height.
    const float v = source != nullptr ? source->load (std::memory_order_relaxed) : qvr::levels::kNoReading;
    const float mh = (source1 != nullptr ? 0.52f : 0.7f) * rh;
    g.setColour (v > -0.5f ? palette->warn : palette->text);
    g.setFont (fittedFont (juce::jlimit (28.0f, 36.0f, 0.95f * mh), true, widestNumber (decimals), cw));
    drawLine (g, numberText (v, decimals), { cx, y, cw, mh });
    y += mh;

    // The companion lines share one size: the one at which the widest line fits.
    const auto lines = companionLines (cw);
    auto font = shell::mono (kCompanionHeight, true);
    for (const auto& line : lines)
        font = font.withHeight (juce::jmin (font.getHeight(),
                                            fittedFont (kCompanionHeight, true, widestLine (line), cw).getHeight()));
    g.setColour (palette->textDim);
    g.setFont (font);
    for (const auto& line : lines)
    {
        const float lh = juce::jmin (content.getBottom() - y, 19.0f);
        drawLine (g, line, { cx, y, cw, juce::jmax (lh, 0.0f) });
        y += lh;
    }

    g.setFont (shell::mono (13.0f, false));
    g.drawFittedText (unit, juce::Rectangle<float> (cx, y, cw, juce::jmax (content.getBottom() - y, 0.0f)).toNearestInt(),
                      juce::Justification::centred, 1);
}
} // namespace qvr::meters

#include "lab/LabNumberMeter.h"

namespace qvr::meters
{
LabNumberMeter::LabNumberMeter (const juce::String& t, const juce::String& u, std::atomic<float>* s, int d)
    : LabCard (t), unit (u), source (s), decimals (d)
{
}

juce::String LabNumberMeter::numberText (float v, int decimals)
{
    // NaN would print as "nan"; it means nothing measured, like the floor.
    if (! (v > -99.0f))
        return "--.-";
    return juce::String (v, juce::jmax (decimals, 0));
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

    const float v = source != nullptr ? source->load (std::memory_order_relaxed) : -100.0f;
    const float mh = (source1 != nullptr ? 0.52f : 0.7f) * rh;
    g.setColour (v > -0.5f ? palette->warn : palette->text);
    g.setFont (shell::mono (juce::jlimit (28.0f, 36.0f, 0.95f * mh), true));
    g.drawFittedText (numberText (v, decimals), juce::Rectangle<float> (cx, y, cw, mh).toNearestInt(),
                      juce::Justification::centred, 1);
    y += mh;

    g.setColour (palette->textDim);
    if (source1 != nullptr)
    {
        auto line = label1 + " " + numberText (source1->load (std::memory_order_relaxed), decimals);
        if (source2 != nullptr)
            line << "  " << label2 << " " << numberText (source2->load (std::memory_order_relaxed), decimals);

        const float lh = juce::jmin (content.getBottom() - y, 19.0f);
        g.setFont (shell::mono (14.0f, true));
        g.drawFittedText (line, juce::Rectangle<float> (cx, y, cw, lh).toNearestInt(), juce::Justification::centred, 1);
        y += lh;
    }

    g.setFont (shell::mono (13.0f, false));
    g.drawFittedText (unit, juce::Rectangle<float> (cx, y, cw, juce::jmax (content.getBottom() - y, 0.0f)).toNearestInt(),
                      juce::Justification::centred, 1);
}
} // namespace qvr::meters

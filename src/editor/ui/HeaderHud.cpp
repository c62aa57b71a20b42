/*
 * Announces a setting as an upper-cased title and a value in a rounded panel. show sets a hold
 * deadline on the hi-res millisecond clock and starts a 30 Hz timer. Each tick passes the time to
 * advance, which keeps alpha at 1 until the deadline and then lowers it linearly over kFadeMs.
 * When alpha is nearly zero, advance hides the panel and stops the timer until the next show.
 */
#include "editor/ui/HeaderHud.h"

#include "editor/ui/Palette.h"

namespace qvr::legacy
{
HeaderHud::HeaderHud()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
    setAlwaysOnTop (true);
}

void HeaderHud::show (const juce::String& newTitle, const juce::String& newValue, double holdMs)
{
    title = newTitle.toUpperCase();
    value = newValue;
    holdUntilMs = juce::Time::getMillisecondCounterHiRes() + holdMs;
    alpha = 1.0f;
    setVisible (true);
    toFront (false);
    // The timer is started only when stopped, so a new message during a fade resets the deadline
    // and alpha without restarting the tick.
    if (! isTimerRunning())
        startTimerHz (30);
    repaint();
}

void HeaderHud::advance (double nowMs)
{
    if (holdUntilMs > nowMs)
        alpha = 1.0f;
    else
        alpha = (float) juce::jlimit (0.0, 1.0, 1.0 - (nowMs - holdUntilMs) / kFadeMs);
    repaint();

    // This uses the same cut-off as paint, so the last near-invisible frame is skipped and the
    // panel hides.
    if (alpha <= 0.002f)
    {
        alpha = 0.0f;
        setVisible (false);
        stopTimer();
    }
}

void HeaderHud::timerCallback()
{
    advance (juce::Time::getMillisecondCounterHiRes());
}

void HeaderHud::paint (juce::Graphics& g)
{
    if (alpha <= 0.002f)
        return;

    const auto b = getLocalBounds().toFloat();
    g.setColour (qvr::shell::house::kBackground.withAlpha (alpha * 0.92f));
    g.fillRoundedRectangle (b, 6.0f);

    g.setColour (accent.withAlpha (std::min (alpha, 0.8f)));
    g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, std::max (b.getWidth() - 1.0f, 0.0f),
                            std::max (b.getHeight() - 1.0f, 0.0f), 6.0f, 1.2f);

    auto font = qvr::shell::mono (18.0f, true);
    const juce::String t = title + "  ";
    float tw = font.getStringWidthFloat (t);
    float vw = font.getStringWidthFloat (value);
    const float available = std::max (b.getWidth() - 20.0f, 0.0f);
    // If title and value measure 200 against 160 available, the height scales by 0.8, and both
    // widths are remeasured at the new size. The zero-width guard prevents a division by zero.
    if (tw + vw > available && tw + vw > 0.0f)
    {
        // Shrink rather than cut: both halves of the message matter.
        font.setHeight (font.getHeight() * available / (tw + vw));
        tw = font.getStringWidthFloat (t);
        vw = font.getStringWidthFloat (value);
    }

    // This centres the joined text inside the 10-pixel insets.
    const float x0 = b.getX() + 10.0f + (available - (tw + vw)) / 2.0f;
    const float h = std::max (b.getHeight(), 0.0f);
    g.setFont (font);
    g.setColour (accent);
    g.drawText (t, juce::Rectangle<float> (x0, b.getY(), tw, h), juce::Justification::centredLeft, true);
    g.setColour (qvr::shell::house::kText);
    g.drawText (value, juce::Rectangle<float> (x0 + tw, b.getY(), vw + 4.0f, h), juce::Justification::centredLeft, true);
}
} // namespace qvr::legacy

#include "editor/ui/Zoom.h"

#include "text/DecimalNumber.h"

#include <cmath>
#include <cstdlib>

namespace qvr::legacy
{
double Zoom::automatic (std::optional<juce::Rectangle<int>> userArea, int baseWidth, int baseHeight)
{
    double value = 30.0; // no display: the largest step
    if (userArea.has_value())
    {
        const double bw = baseWidth < 2 ? 1.0 : (double) baseWidth;
        const double bh = baseHeight < 2 ? 1.0 : (double) baseHeight;
        const double w = std::min (userArea->getWidth() * 0.94 / bw, 1.5);
        const double h = userArea->getHeight() * 0.9 / bh;
        value = std::min (w, h) * 20.0;
    }
    // Snap to 0.05 steps so text lands on whole pixels more often.
    return juce::jlimit (1.0, 1.5, std::round (value) / 20.0);
}

std::optional<juce::Rectangle<int>> Zoom::primaryUserArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return std::nullopt;
}

double Zoom::resolve (juce::AudioProcessorValueTreeState* state, int baseWidth, int baseHeight)
{
    return resolve (state, baseWidth, baseHeight, primaryUserArea());
}

double Zoom::resolve (juce::AudioProcessorValueTreeState* state, int baseWidth, int baseHeight,
                      std::optional<juce::Rectangle<int>> userArea)
{
    double factor = automatic (userArea, baseWidth, baseHeight);

    if (state != nullptr && state->state.hasProperty ("uiScale"))
        factor = (double) state->state.getProperty ("uiScale");

    if (factor < 0.4 || factor > 2.5)
        factor = automatic (userArea, baseWidth, baseHeight);

    if (const char* env = std::getenv ("QVR_UI_ZOOM"))
    {
        // A percentage; text that is no number reads as 0 and is ignored.
        const auto percent = qvr::text::readDecimalPrefix (juce::String (env).trimStart().toStdString());
        const double fromEnv = percent.value / 100.0;
        if (fromEnv >= 0.4 && fromEnv <= 2.5)
            return fromEnv;
    }
    return factor;
}
} // namespace qvr::legacy

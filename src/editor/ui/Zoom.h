#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace qvr::legacy
{
// The editor's scale factor: picked from the screen, then overridden by a
// "uiScale" property in the state tree, then by the QVR_UI_ZOOM percentage.
struct Zoom
{
    static double resolve (juce::AudioProcessorValueTreeState* state, int baseWidth, int baseHeight);

    // Same, with the primary display's user area given (nullopt: no display).
    static double resolve (juce::AudioProcessorValueTreeState* state, int baseWidth, int baseHeight,
                           std::optional<juce::Rectangle<int>> userArea);

    // The screen-derived factor alone, in steps of 0.05 between 1.0 and 1.5.
    static double automatic (std::optional<juce::Rectangle<int>> userArea, int baseWidth, int baseHeight);

    static std::optional<juce::Rectangle<int>> primaryUserArea();
};
} // namespace qvr::legacy

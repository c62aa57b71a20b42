#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace qvr::shell
{
// One named colour scheme. Only the three accent fields differ between the
// palettes; the dark panel colours and the text colours are shared.
struct Palette
{
    juce::Colour background;
    juce::Colour panel;
    juce::Colour accentDim;
    juce::Colour accent;
    juce::Colour accentGlow;
    juce::Colour text;
    juce::Colour textDim;
    juce::Colour warn;
    juce::String name;
};

// The ten palettes, built once; callers keep pointers to entries.
const std::array<Palette, 10>& palettes();

// "IBM Plex Mono", else "Menlo", else the system's monospaced face; chosen once.
const juce::String& monoTypefaceName();

juce::Font mono (float height, bool bold);
} // namespace qvr::shell

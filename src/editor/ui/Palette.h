#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace qvr::shell
{
// One named colour set for the lab cards. Only the three accent fields differ
// between palettes; the rest is the house dark scheme.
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

// The ten palettes, built once and kept for the life of the program, so
// callers may hold pointers to entries.
const std::array<Palette, 10>& palettes();

// Picks the monospaced face from what is installed: "IBM Plex Mono", else
// "Menlo", else the system's own monospaced face.
juce::String chooseMonoTypeface (const juce::StringArray& installed, const juce::String& systemMono);

// The chosen face, looked up once.
juce::String monoTypefaceName();

juce::Font mono (float height, bool bold);
} // namespace qvr::shell

#pragma once

#include <juce_graphics/juce_graphics.h>

// Fonts and number texts shared by the editor's panels. The panels write in
// the framework's default face; the lab cards use the monospaced one.
namespace qvr::shell
{
inline juce::Font plainFont (float height) { return juce::Font (height, juce::Font::plain); }
inline juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }
} // namespace qvr::shell

#pragma once

#include <juce_graphics/juce_graphics.h>

// Every colour the editor's own panels, controls and overlays use, named
// once. The lab cards take theirs from a Palette (whose dark scheme is the
// one below); the VU dial keeps its two face palettes beside its painter.
namespace qvr::shell::house
{
// The house accent, green on near-black.
inline const juce::Colour kGreen { 0xff00ff41 };
// Second channel beside the accent (right-hand history traces).
inline const juce::Colour kLightGreen { 0xff55ee77 };
// Scope and spectrum traces of the lab cards.
inline const juce::Colour kPhosphor { 0xff39ff88 };
inline const juce::Colour kCream { 0xffe8e0d0 };
inline const juce::Colour kRed { 0xffff3333 };
inline const juce::Colour kYellow { 0xffcccc33 };
inline const juce::Colour kCyan { 0xff00e5ff };
inline const juce::Colour kAmber { 0xfff2a93b };

// The dark scheme shared by the lab palettes, the header message and the type-in field.
inline const juce::Colour kBackground { 0xff050806 };
inline const juce::Colour kPanel { 0xff0d130f };
inline const juce::Colour kText { 0xffe9f2ec };
inline const juce::Colour kTextDim { 0xff6b7a71 };
inline const juce::Colour kWarn { 0xffff4d4d };

// Window frame.
inline const juce::Colour kWindow { 0xff0a0a0a };
inline const juce::Colour kHeaderBar { 0xff111111 };

// Controls: the look and feel's defaults and the editor's own choice boxes.
inline const juce::Colour kControlBody { 0xff1a2a1e };
inline const juce::Colour kControlTop { 0xff243828 };
inline const juce::Colour kControlShade { 0xff0a1a10 };
inline const juce::Colour kControlText { 0xffe0e0e0 };
inline const juce::Colour kBoxBackground { 0xff142018 };
inline const juce::Colour kBoxOutline { 0xff2a3a2e };
inline const juce::Colour kSwitchOff { 0xff1a1a1a };
inline const juce::Colour kResetBody { 0xff1a0a0a };

// Panels: cards, bars, separators and the quiet greys.
inline const juce::Colour kCard { 0xff161616 };
inline const juce::Colour kBarOutline { 0xff2a2a2a };
inline const juce::Colour kSeparator { 0xff222222 };
inline const juce::Colour kGrid { 0xff1a1a1a };
inline const juce::Colour kQuietText { 0xff555555 };
inline const juce::Colour kPlotBackground { 0xff050805 };
inline const juce::Colour kQrCard { 0xf20a0a0a };

// Over counters: none yet, a new over flashing, overs seen.
inline const juce::Colour kOverNone { 0xff444444 };
inline const juce::Colour kOverFlash { 0xffff0000 };
inline const juce::Colour kOverSeen { 0xffaa3333 };
} // namespace qvr::shell::house

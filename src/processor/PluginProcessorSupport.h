#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

// Small helpers the processor's source files share.
namespace qvr::processor
{
// The VU speed multiplier acts within 0.25 to 4; a NaN runs the VU at its base frequency.
inline double clampSpeed (float speed) noexcept
{
    return std::isnan (speed) ? 1.0 : juce::jlimit (0.25, 4.0, (double) speed);
}

// The parameter's choice, or the fallback before the parameter exists.
inline int choiceIndex (const juce::AudioParameterChoice* p, int fallback) noexcept
{
    return p != nullptr ? p->getIndex() : fallback;
}
} // namespace qvr::processor

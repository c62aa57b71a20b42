#pragma once

#include "editor/ui/EditorLayout.h"

// What the status panel paints under and around its controls: the captions
// of the choice boxes and the meter-speed slider, and the two VU toggles
// "FACE" and "SPEED" at its bottom. Message thread.
namespace qvr::shell
{
// `traditionalFace` and `traditionalSpeed` are the VU face and ballistics
// settings (1 = traditional; anything else reads as 0).
void drawStatusPanel (juce::Graphics& g, const StatusLayout& layout, bool traditionalFace, bool traditionalSpeed);
} // namespace qvr::shell

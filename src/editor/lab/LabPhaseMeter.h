#pragma once

#include "processor/MeterState.h"
#include "editor/lab/LabCard.h"
#include "editor/ui/HouseColours.h"

namespace qvr::meters
{
// Goniometer (mid against side, with a fading trail) and correlation bar.
class LabPhaseMeter : public LabCard
{
public:
    static inline const juce::Colour kPhosphor = shell::house::kPhosphor;

    LabPhaseMeter (const juce::String& title, PhaseFeed* feed);

    void paint (juce::Graphics& g) override;

    // Draws the round target into the square `area`; fades and extends the trail.
    void drawTarget (juce::Graphics& g, juce::Rectangle<float> area);

    const juce::Image& getTrail() const noexcept { return trail; }

    // The correlation in figures: a sign and one decimal, or the mark while
    // the rings hold only silence.
    static juce::String correlationText (float correlation, bool signal);

    PhaseFeed* feed = nullptr;

private:
    void drawCorrelation (juce::Graphics& g, juce::Rectangle<float> panel, float top);
    // "-1", "0" and "+1" under the bar from `bx`, `bw` wide.
    void drawScaleFigures (juce::Graphics& g, float bx, float bw, float top) const;

    juce::Image trail;
    bool hearsSignal = false; // the rings held more than silence at the last paint
};
} // namespace qvr::meters

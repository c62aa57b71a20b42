#pragma once

#include "editor/ui/ValueReadout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Shows a slider's value with its unit and lets the user type a new one: a
// press held still for 350 ms or a double-click (on the readout or on the
// slider) opens a field over the readout.
class LegacyAtomicReadout : public juce::Component, private juce::Slider::Listener
{
public:
    LegacyAtomicReadout (juce::Slider& slider, qvr::legacy::ControlInfo info, juce::Colour colour);
    ~LegacyAtomicReadout() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    void openTypeIn();
    void commitTypeIn();
    void closeTypeIn();

    juce::TextEditor* getTypeIn() const noexcept { return typeIn.get(); }
    bool isPressPending() const noexcept { return pressPending; }
    const qvr::legacy::ControlInfo& getInfo() const noexcept { return info; }

    static constexpr int kHoldMs = 350;
    static constexpr int kDragSlop = 5;

private:
    void sliderValueChanged (juce::Slider*) override { repaint(); }

    juce::Slider& slider;
    qvr::legacy::ControlInfo info;
    juce::Colour colour;
    std::unique_ptr<juce::TextEditor> typeIn;
    bool pressPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LegacyAtomicReadout)
};

#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VelkMorvikEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit VelkMorvikEditor (VelkMorvikProcessor& processor);
    ~VelkMorvikEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    VelkMorvikProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkMorvikEditor)
};

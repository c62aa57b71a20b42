#include "PluginEditor.h"

// The console's panels are drawn on top of this frame.
VelkMorvikEditor::VelkMorvikEditor (VelkMorvikProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (1436, 700);
    startTimerHz (60);
}

VelkMorvikEditor::~VelkMorvikEditor()
{
    stopTimer();
}

void VelkMorvikEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0a));
    g.setColour (juce::Colour (0xff00ff41));
    g.setFont (16.0f);
    g.drawText ("VARNOLT", getLocalBounds().removeFromTop (36).reduced (12, 0), juce::Justification::centredLeft);
}

void VelkMorvikEditor::resized() {}

void VelkMorvikEditor::timerCallback()
{
    repaint();
}

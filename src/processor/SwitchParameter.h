#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace qvr
{
// An on/off parameter whose value is only ever exactly 0 or 1.
//
// juce::AudioParameterBool keeps whatever raw value it is handed (a host may
// set 0.37) and reads it as on from 0.5 up. Two things go wrong with that:
// the host reads 0.37 back, and the value-tree state's restore skips a
// parameter whose snapped value already equals the saved one, so a restored
// session can leave 0.37 in place. Its setter is private, so it cannot be
// made to snap; this class is the same parameter as the host sees it (two
// steps, boolean, "On"/"Off", the same typed-in words) with the snap.
//
// Any value above 0.5 is on; 0.5 itself, anything below and NaN are off, so
// the audio thread, the editor and the remote page agree on every input.
class SwitchParameter : public juce::RangedAudioParameter
{
public:
    SwitchParameter (const juce::ParameterID& id, const juce::String& name, bool defaultOn);

    // Any thread; lock-free.
    bool get() const noexcept { return value.load (std::memory_order_relaxed) > 0.5f; }

    // True once after a set that had to move the value to 0 or 1: whoever
    // handed us the raw value (a host, a request) still believes it, so the
    // message thread tells the listeners the snapped value. Any thread.
    bool takeSnapNotice() noexcept { return snapped.exchange (false); }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }
    float getValue() const override;
    // Called by hosts on any thread, the audio thread included: an atomic store, nothing else.
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;

    static float snap (float raw) noexcept { return raw > 0.5f ? 1.0f : 0.0f; }

private:
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    const float defaultValue;
    std::atomic<float> value;
    std::atomic<bool> snapped { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwitchParameter)
};
} // namespace qvr

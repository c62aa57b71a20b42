#include "processor/SwitchParameter.h"

#include "processor/StateValues.h"

#include <cmath>

namespace qvr
{
SwitchParameter::SwitchParameter (const juce::ParameterID& id, const juce::String& name, bool defaultOn)
    : juce::RangedAudioParameter (id, name),
      defaultValue (defaultOn ? 1.0f : 0.0f),
      value (defaultValue)
{
    static_assert (std::atomic<float>::is_always_lock_free, "the audio thread reads the switch without a lock");
}

float SwitchParameter::getValue() const { return value.load (std::memory_order_relaxed); }

void SwitchParameter::setValue (float newValue)
{
    const float on = snap (newValue);
    value.store (on, std::memory_order_relaxed);
    // NaN compares unequal too: its sender is told the value it became.
    if (! (newValue == on))
        snapped.store (true);
}

float SwitchParameter::getDefaultValue() const { return defaultValue; }
int SwitchParameter::getNumSteps() const { return 2; }
bool SwitchParameter::isDiscrete() const { return true; }
bool SwitchParameter::isBoolean() const { return true; }

juce::String SwitchParameter::getText (float normalisedValue, int) const
{
    return snap (normalisedValue) > 0.5f ? TRANS ("On") : TRANS ("Off");
}

float SwitchParameter::getValueForText (const juce::String& text) const
{
    const auto word = text.trim().toLowerCase();
    for (const auto* on : { "on", "yes", "true" })
        if (word == TRANS (on).toLowerCase())
            return 1.0f;
    for (const auto* off : { "off", "no", "false" })
        if (word == TRANS (off).toLowerCase())
            return 0.0f;
    // A whole number other than 0 is on. Read by our own number reader: the
    // framework's integer conversion overflows (undefined behaviour) on long
    // digit runs and wrapped 4294967296 round to "off".
    const auto number = qvr::state::numberIn (juce::var (word));
    return number && std::trunc (*number) != 0.0 ? 1.0f : 0.0f;
}
} // namespace qvr

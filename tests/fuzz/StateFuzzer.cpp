// Feeds arbitrary bytes to setStateInformation, half of them behind a valid
// state header so the XML reader and the parameter tree see them too. Any
// outcome is fine except a crash, a sanitizer report, or a parameter left
// outside its range.
#include "PluginProcessor.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static VelkMorvikProcessor processor;

    juce::MemoryBlock block;
    if (size > 0 && (data[0] & 1))
    {
        // The framework's header (magic and text length) over the rest as XML text.
        const juce::String xml (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (data + 1)), size - 1);
        if (auto parsed = juce::parseXML (xml))
            juce::AudioProcessor::copyXmlToBinary (*parsed, block);
        else
            block.append (data + 1, size - 1);
    }
    else
    {
        block.append (data, size);
    }

    processor.setStateInformation (block.getData(), (int) block.getSize());

    for (auto* p : processor.getParameters())
    {
        const float v = p->getValue();
        if (! (v >= 0.0f && v <= 1.0f))
            __builtin_trap();
    }
    const int vuSpeed = processor.vuSpeed.load();
    if (vuSpeed != 0 && vuSpeed != 1)
        __builtin_trap();
    if (! std::isfinite (processor.lufsTarget.load()))
        __builtin_trap();
    return 0;
}

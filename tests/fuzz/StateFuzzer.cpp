// Feeds arbitrary bytes to setStateInformation, half of them behind a valid
// state header so the XML reader and the parameter tree see them too. Any
// outcome is fine except a crash, a sanitizer report, or a parameter left
// outside its range.
#include "processor/PluginProcessor.h"

#include <cstdint>
#include <cstring>
#include <cmath>

// The entry point libFuzzer calls; declared first, as it has no header.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Made once and never destroyed: the fuzzer exits without unwinding.
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new VelkMorvikProcessor();
    juce::ignoreUnused (juceRuntime);
    auto& processor = *instance;

    juce::MemoryBlock block;
    if (size > 0 && (data[0] & 1))
    {
        // The framework's header (magic and the text's length) over the rest,
        // so the XML reader and the parameter tree see the bytes as text.
        const juce::uint32 magic = 0x21324356, length = (juce::uint32) size - 1;
        block.append (&magic, 4);
        block.append (&length, 4);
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

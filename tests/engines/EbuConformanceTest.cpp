// The EBU conformance signals played live through the processor, as a host
// would in 512-sample blocks, read from what the processor publishes.
#include "support/EbuCases.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

using namespace testing_support;
using ebu::Reading;

namespace
{
struct Worst
{
    double low = 1e9, high = -1e9;
    void see (double v)
    {
        low = std::min (low, v);
        high = std::max (high, v);
    }
};

void checkWithin (const ebu::Case& c, const ebu::Expect& e, double lowSeen, double highSeen)
{
    EXPECT_GE (lowSeen, e.value - e.below) << c.name << ": " << ebu::nameOf (e.reading);
    EXPECT_LE (highSeen, e.value + e.above) << c.name << ": " << ebu::nameOf (e.reading);
}
} // namespace

TEST (EbuConformance, LiveThroughTheProcessorIn512SampleBlocks)
{
    constexpr int block = 512;
    for (const auto& c : ebu::allCases())
    {
        SCOPED_TRACE (c.name);
        Host host (ebu::kRate, block);
        Worst momentary, shortTerm;
        juce::AudioBuffer<float> audio (2, block);
        juce::MidiBuffer midi;

        for (int64_t pos = 0; pos < c.samples; pos += block)
        {
            const int len = (int) std::min<int64_t> (block, c.samples - pos);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, len);
            for (int i = 0; i < len; ++i)
                c.sample (pos + i, *view.getWritePointer (0, i), *view.getWritePointer (1, i));
            host->processBlock (view, midi);

            if ((double) (pos + len) / ebu::kRate >= c.steadyFrom)
            {
                momentary.see (host->lufs.load());
                shortTerm.see (host->lufsS.load());
            }
        }

        const auto& engine = host->getLoudness();
        for (const auto& e : c.expect)
        {
            switch (e.reading)
            {
                case Reading::integrated: checkWithin (c, e, host->lufsI.load(), host->lufsI.load()); break;
                case Reading::range: checkWithin (c, e, host->lra.load(), host->lra.load()); break;
                case Reading::maxMomentary: checkWithin (c, e, host->lufsMaxM.load(), host->lufsMaxM.load()); break;
                case Reading::maxShortTerm:
                    checkWithin (c, e, engine.getMaxShortTerm(), engine.getMaxShortTerm());
                    break;
                case Reading::truePeak: checkWithin (c, e, host->tpMax.load(), host->tpMax.load()); break;
                case Reading::momentarySteady: checkWithin (c, e, momentary.low, momentary.high); break;
                case Reading::shortTermSteady: checkWithin (c, e, shortTerm.low, shortTerm.high); break;
            }
        }
    }
}

// The processor's restart of the integrated loudness: by transport and by request.
#include "engines/Signals.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
void tone (Host& host, int samples, float amplitude)
{
    host.run (samples, [amplitude] (int i, float& l, float& r) { l = r = sine (1000.0, 48000.0, i, amplitude); });
}

struct Snapshot
{
    float lufsI, lra, lufsMaxM, tpMax;
};

Snapshot snapshot (Host& host)
{
    return { host->lufsI.load(), host->lra.load(), host->lufsMaxM.load(), host->tpMax.load() };
}
} // namespace

TEST (LoudnessPipeline, TransportRestartsTheIntegratedMeasurement)
{
    struct Case
    {
        const char* name;
        bool autoReset;
        bool playingBefore, playingAfter;
        bool expectRestart;
    };
    const Case cases[] = {
        { "start with auto reset", true, false, true, true },
        { "start without auto reset", false, false, true, false },
        { "stop with auto reset", true, true, false, false },
        { "keep playing", true, true, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host;
        host->lufsAutoReset.store (c.autoReset);
        host.playHead.playing = c.playingBefore;

        // Ten loud seconds, then a quiet moment: a restart is told by tpMax
        // and lufsMaxM that then know only the quiet part.
        tone (host, 48000 * 10, 0.5f);
        tone (host, 4800 * 3, 0.005f);
        const auto before = snapshot (host);
        ASSERT_GT (before.lufsI, -10.0f);

        host.playHead.playing = c.playingAfter;
        tone (host, 512, 0.005f);
        const auto after = snapshot (host);

        if (c.expectRestart)
        {
            EXPECT_EQ (after.lufsI, -100.0f);
            EXPECT_EQ (after.lra, 0.0f);
            EXPECT_LT (after.lufsMaxM, -40.0f);
            EXPECT_NEAR (after.tpMax, -46.0f, 0.5f);
        }
        else
        {
            EXPECT_NEAR (after.lufsI, before.lufsI, 0.01f);
            EXPECT_NEAR (after.lufsMaxM, before.lufsMaxM, 1e-6f);
            EXPECT_NEAR (after.tpMax, before.tpMax, 1e-6f);
        }

        // Either way the measurement goes on from there.
        tone (host, 48000, 0.5f);
        EXPECT_GT (host->lufsI.load(), -10.0f);
    }
}

TEST (LoudnessPipeline, ResetRequestRestartsOnce)
{
    Host host;
    host->lufsAutoReset.store (false);
    tone (host, 48000 * 5, 0.5f);
    ASSERT_GT (host->lufsI.load(), -10.0f);

    host->resetIntegrated();
    tone (host, 512, 0.5f);
    EXPECT_EQ (host->lufsI.load(), -100.0f);

    // Only once: the blocks that follow build a new value and keep it.
    tone (host, 48000, 0.5f);
    const float rebuilt = host->lufsI.load();
    EXPECT_GT (rebuilt, -10.0f);
    tone (host, 48000, 0.5f);
    EXPECT_NEAR (host->lufsI.load(), rebuilt, 0.05f);
    EXPECT_NEAR (host->tpMax.load(), -6.02f, 0.1f);
}

TEST (LoudnessPipeline, PublishesTheEngineResults)
{
    Host host;
    host.run (48000 * 5, [] (int i, float& l, float& r) { l = r = sine (997.0, 48000.0, i, 0.1f); });
    const auto& engine = host->getLoudness();
    EXPECT_EQ (host->lufs.load(), engine.getMomentary());
    EXPECT_EQ (host->lufsS.load(), engine.getShortTerm());
    EXPECT_EQ (host->lufsI.load(), engine.getIntegrated());
    EXPECT_EQ (host->lra.load(), engine.getRange());
    EXPECT_EQ (host->lufsMaxM.load(), engine.getMaxMomentary());
    EXPECT_EQ (host->tpMax.load(), engine.getTruePeakMax());
    EXPECT_NEAR (host->lufsI.load(), -20.04f, 0.05f);
}

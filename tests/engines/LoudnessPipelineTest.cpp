// The processor's restart of the integrated loudness: by transport and by request.
#include "common/DemoProgram.h"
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

// After a restart the published loudness is what a new instance would show if
// it had heard only what followed: whether the host stopped the transport for
// a while, stopped processing altogether (a VST3 host's setProcessing (false)
// reaches the processor as reset()), or the user pressed RESET mid-programme.
TEST (LoudnessPipeline, ARestartReadsAsANewInstanceThatHeardOnlyWhatFollows)
{
    struct Case
    {
        const char* name;
        int stoppedBlocks; // < 0: RESET while playing
        bool hostReset;
    };
    const Case cases[] = {
        { "stopped for no block, the host resets", 0, true },
        { "stopped for one block", 1, false },
        { "stopped for 200 blocks", 200, false },
        { "RESET mid-programme", -1, false },
    };
    constexpr int block = 512;
    const auto program = varnolt::demo::makeDemoProgram (48000.0, 30.0);
    const auto loud = [&] (int i, float& l, float& r) {
        l = program.left[(size_t) (i % program.size())];
        r = program.right[(size_t) (i % program.size())];
    };
    // The same program about 30 dB down: -40.7 LUFS.
    const auto quiet = [&] (int i, float& l, float& r) {
        loud (i + 4321, l, r);
        l *= 0.0324f;
        r *= 0.0324f;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host restarted, fresh;
        restarted.playHead.playing = fresh.playHead.playing = true;
        restarted.run (48000 * 20, loud, block);
        if (c.stoppedBlocks >= 0)
        {
            restarted.playHead.playing = false;
            restarted.run (c.stoppedBlocks * block, [&] (int i, float& l, float& r) { loud (i + 48000 * 20, l, r); }, block);
            if (c.hostReset)
                restarted->reset();
            restarted.playHead.playing = true;
        }
        else
        {
            restarted->resetIntegrated();
        }

        for (int second = 0; second < 30; ++second)
        {
            const auto part = [&] (int i, float& l, float& r) { quiet (i + second * 48000, l, r); };
            restarted.run (48000, part, block);
            fresh.run (48000, part, block);
            const auto& a = restarted->getLoudness();
            const auto& b = fresh->getLoudness();
            ASSERT_NEAR (restarted->lufsI.load(), fresh->lufsI.load(), 0.01) << second;
            ASSERT_NEAR (restarted->lra.load(), fresh->lra.load(), 0.01) << second;
            ASSERT_NEAR (restarted->lufsMaxM.load(), fresh->lufsMaxM.load(), 0.01) << second;
            ASSERT_NEAR (a.getMaxShortTerm(), b.getMaxShortTerm(), 0.01) << second;
            ASSERT_NEAR (restarted->lufs.load(), fresh->lufs.load(), 0.01) << second;
            ASSERT_NEAR (restarted->lufsS.load(), fresh->lufsS.load(), 0.01) << second;
            ASSERT_EQ (restarted->tpMax.load(), fresh->tpMax.load()) << second;
        }
        EXPECT_NEAR (fresh->lufsI.load(), -40.7, 1.0);
    }
}

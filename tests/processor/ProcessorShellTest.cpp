// The processor as a host sees it: identity, buses, parameters, published
// values of a fresh instance, and the loudness reset.
#include "support/TestHost.h"

#include <gtest/gtest.h>

using testing_support::Host;

// The processor has no tail and one bus in each direction; both main buses default to two
// channels.
TEST (ProcessorShell, IdentityAndFlags)
{
    VelkMorvikProcessor p;
    EXPECT_EQ (p.getName(), "Varnolt");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorShell, OnlyStereoInAndOutIsAccepted)
{
    VelkMorvikProcessor p;
    using Set = juce::AudioChannelSet;
    // Each row pairs an input set with an output set and whether the processor should accept it;
    // only the stereo-to-stereo row is true.
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
    };
    for (const auto& c : cases)
    {
        // The layout is rebuilt on every pass, so each check sees exactly one input bus and one
        // output bus.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // A layout with no input bus at all differs from a disabled input set, which the table already
    // covers, and must also be refused.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (p.checkBusesLayoutSupported (noInput));
}

TEST (ProcessorShell, ParametersInHostOrderWithDefaults)
{
    VelkMorvikProcessor p;
    struct Expected { const char* id; const char* name; juce::StringArray choices; const char* defaultText; };
    const Expected expected[] = {
        { "ditherMode", "Dither Mode", { "OFF", "Normal", "Low", "Auto Black" }, "OFF" },
        { "ditherBits", "Dither Bits", { "16-bit", "20-bit", "24-bit" }, "16-bit" },
        { "peakHold", "Peak Hold", { "0.5s", "1s", "2s", "INF" }, "1s" },
        { "rmsWindow", "RMS Window", { "100ms", "300ms", "1s" }, "300ms" },
    };

    const auto& params = p.getParameters();
    // The count is asserted first so the indexing below never reads past the array: four choice
    // parameters, then the switch.
    ASSERT_EQ (params.size(), 5);
    for (int i = 0; i < 4; ++i)
    {
        // The cast yields null if a different parameter type sits at this position, so a
        // reordering fails here rather than later.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (params[i]);
        ASSERT_NE (choice, nullptr) << i;
        EXPECT_EQ (choice->getParameterID(), expected[i].id);
        EXPECT_EQ (choice->getName (64), expected[i].name);
        EXPECT_EQ (choice->choices, expected[i].choices);
        // Defaults are checked through the chosen item's name; for peakHold that is the second
        // choice, "1s", not the first.
        EXPECT_EQ (choice->getCurrentChoiceName(), expected[i].defaultText);
        EXPECT_EQ (choice->getVersionHint(), 1);
    }
    auto* dc = dynamic_cast<qvr::SwitchParameter*> (params[4]);
    ASSERT_NE (dc, nullptr);
    EXPECT_TRUE (dc->isBoolean());
    // A boolean switch reports two steps, off and on.
    EXPECT_EQ (dc->getNumSteps(), 2);
    EXPECT_EQ (dc->getParameterID(), "dcRemove");
    EXPECT_EQ (dc->getName (64), "DC Remove");
    // The switch starts off, so DC removal is disabled on a fresh instance.
    EXPECT_FALSE (dc->get());
    EXPECT_EQ (dc->getVersionHint(), 1);
    EXPECT_EQ (p.parameters.state.getType().toString(), "PARAMS");
}

TEST (ProcessorShell, FreshInstancePublishesNothingMeasured)
{
    VelkMorvikProcessor p;
    // Level and loudness readings start at -100, the value shown when nothing has been measured.
    for (auto* v : { &p.peakL, &p.peakR, &p.holdPeakL, &p.holdPeakR, &p.rmsL, &p.rmsR, &p.vuL, &p.vuR,
                     &p.lufs, &p.lufsS, &p.lufsI, &p.lufsMaxM, &p.tpMax, &p.trueRmsL, &p.trueRmsR, &p.trueRms })
        EXPECT_EQ (v->load(), -100.0f);
    // Correlation, DC offset, balance and loudness range start at zero instead.
    for (auto* v : { &p.phase, &p.dcL, &p.dcR, &p.balance, &p.lra })
        EXPECT_EQ (v->load(), 0.0f);
    EXPECT_EQ (p.overL.load(), 0);
    EXPECT_EQ (p.overR.load(), 0);
    EXPECT_EQ (p.lufsTarget.load(), -23.0f);
    EXPECT_TRUE (p.lufsAutoReset.load());
    EXPECT_FALSE (p.resetRequested.load());
    EXPECT_EQ (p.vuSpeed.load(), 0);
    EXPECT_EQ (p.vuFace.load(), 0);
    EXPECT_EQ (p.meterSpeed.load(), 1.0f);
    EXPECT_EQ (p.historyCount.load(), 0);
    EXPECT_EQ (p.historyWritePos.load(), 0);
    // Every history slot is checked, not only those up to historyCount, which is zero here.
    for (const auto& point : p.history)
    {
        EXPECT_EQ (point.peakL.load(), -100.0f);
        EXPECT_EQ (point.rmsR.load(), -100.0f);
        EXPECT_EQ (point.phase.load(), 0.0f);
        EXPECT_EQ (point.dcR.load(), 0.0f);
    }
    // Spectrum bins sit at -120, lower than the level floor.
    for (const auto& bin : p.spectrum.bins)
        EXPECT_EQ (bin.load(), -120.0f);
    EXPECT_EQ (p.phaseFeed.writePos.load(), 0);
    EXPECT_EQ (p.phaseFeed.correlation.load(), 0.0f);
    // No prepare call has run, so this is the rate a fresh instance reports.
    EXPECT_EQ (p.getSampleRate(), 44100.0);
}

TEST (ProcessorShell, ResetIntegratedShowsAtOnceAndIsTakenByTheNextBlock)
{
    Host host;
    host->lufsI = -14.0f;
    host->lra = 6.0f;
    host->tpMax = -1.0f;
    host->lufsMaxM = -10.0f;

    // Reset clears the shown integrated readings on the calling thread at once and raises a flag
    // for the audio thread.
    host->resetIntegrated();
    EXPECT_TRUE (host->resetRequested.load());
    EXPECT_EQ (host->lufsI.load(), -100.0f);
    EXPECT_EQ (host->lra.load(), 0.0f);
    EXPECT_EQ (host->tpMax.load(), -100.0f);
    EXPECT_EQ (host->lufsMaxM.load(), -100.0f);

    // A single block of 64 silent samples is enough for processing to take the request and lower
    // the flag.
    host.silence (64);
    EXPECT_FALSE (host->resetRequested.load());
}

TEST (ProcessorShell, EditorOpensAtItsSize)
{
    VelkMorvikProcessor p;
    // The editor is declared after the processor, so it is destroyed first when the test ends.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1436);
    EXPECT_EQ (editor->getHeight(), 700);
}

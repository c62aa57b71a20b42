// The audio thread never allocates or takes a lock once prepareToPlay has run.
#include "support/AllocationCounter.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <limits>

using testing_support::CountingScope;
using testing_support::Host;

namespace
{
struct Settings
{
    int ditherMode, ditherBits, peakHold, rmsWindow, dcRemove, vuSpeed;
};

void apply (Host& host, const Settings& s)
{
    host.setParameter (VelkMorvikProcessor::kDitherMode, s.ditherMode);
    host.setParameter (VelkMorvikProcessor::kDitherBits, s.ditherBits);
    host.setParameter (VelkMorvikProcessor::kPeakHold, s.peakHold);
    host.setParameter (VelkMorvikProcessor::kRmsWindow, s.rmsWindow);
    host.setParameter (VelkMorvikProcessor::kDcRemove, s.dcRemove);
    host->vuSpeed = s.vuSpeed;
}

// A tone with clicks, then silence, then the tone quietly: every path of the
// meters runs (new peaks and holds, overs, chunks too quiet for the true-peak
// upsampler, Auto Black going silent and back).
juce::AudioBuffer<float> program (int numSamples, double rate)
{
    juce::AudioBuffer<float> audio (2, numSamples);
    juce::Random rng (3);
    for (int i = 0; i < numSamples; ++i)
    {
        const int third = 3 * i / numSamples;
        const float gain = third == 0 ? 1.0f : (third == 1 ? 0.0f : 0.05f);
        const float s = 0.7f * gain * (float) std::sin (2.0 * M_PI * 997.0 * i / rate);
        audio.setSample (0, i, s + 0.1f * gain * (rng.nextFloat() - 0.5f));
        audio.setSample (1, i, (i % 9000 < 5 && third == 0) ? 1.0f : -s);
    }
    return audio;
}
} // namespace

class RealTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! testing_support::countingAvailable())
            GTEST_SKIP() << "allocation hooks are not available in this build";
    }

    // Processes `audio` in blocks of `block` and returns what the calls did.
    static testing_support::ThreadActivity processCounted (Host& host, juce::AudioBuffer<float>& audio, int block)
    {
        juce::MidiBuffer midi;
        CountingScope scope;
        for (int start = 0; start < audio.getNumSamples(); start += block)
        {
            const int len = std::min (block, audio.getNumSamples() - start);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, len);
            host->processBlock (view, midi);
        }
        return scope.counts();
    }
};

TEST_F (RealTime, ProcessBlockNeitherAllocatesNorLocks)
{
    const Settings settings[] = {
        { 0, 0, 1, 1, 0, 0 },
        { 1, 0, 3, 0, 1, 1 },
        { 2, 1, 0, 2, 1, 0 },
        { 3, 2, 2, 1, 0, 1 },
    };
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int block : { 1, 7, 64, 512, 4096, 8192 })
            for (const auto& s : settings)
            {
                Host host (rate, block);
                host.playHead.playing = true;
                apply (host, s);
                // Long enough to close RMS and correlation windows, history
                // points and loudness blocks at every rate.
                auto audio = program (block == 1 ? 6000 : std::max (3 * block, (int) (rate * 0.35)), rate);
                const auto activity = processCounted (host, audio, block);
                EXPECT_EQ (activity.allocations, 0) << rate << " Hz, block " << block << ", dither " << s.ditherMode;
                EXPECT_EQ (activity.locks, 0) << rate << " Hz, block " << block << ", dither " << s.ditherMode;
            }
}

TEST_F (RealTime, LongerBlocksThanPreparedAndBadSamplesStayAllocationFree)
{
    Host host (48000.0, 256);
    host.setParameter (VelkMorvikProcessor::kDcRemove, 1);
    auto audio = program (48000, 48000.0);
    for (int i = 0; i < audio.getNumSamples(); i += 997)
        audio.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
    const auto activity = processCounted (host, audio, 4096);
    EXPECT_EQ (activity.allocations, 0);
    EXPECT_EQ (activity.locks, 0);
}

TEST_F (RealTime, TransportStartAndResetRequestsStayAllocationFree)
{
    Host host (48000.0, 512);
    auto audio = program (48000, 48000.0);
    host->resetIntegrated();
    auto a = processCounted (host, audio, 512);
    host.playHead.playing = true;
    auto b = processCounted (host, audio, 512);
    host->meterSpeed = 2.5f;
    host->vuSpeed = 1;
    auto c = processCounted (host, audio, 512);
    EXPECT_EQ (a.allocations + b.allocations + c.allocations, 0);
    EXPECT_EQ (a.locks + b.locks + c.locks, 0);
}

// Hosts set parameters on the audio thread between blocks (VST3 and LV2
// automation); the switch snaps an in-between value there without a call.
TEST_F (RealTime, SwitchSetOnTheAudioThreadStaysAllocationFree)
{
    Host host (48000.0, 512);
    auto* dc = host->parameters.getParameter (VelkMorvikProcessor::kDcRemove);
    auto audio = program (512, 48000.0);
    juce::MidiBuffer midi;
    CountingScope scope;
    for (const float raw : { 0.37f, 0.5f, 0.9f, 1.0f, 0.0f, 0.62f })
    {
        dc->setValue (raw);
        host->processBlock (audio, midi);
    }
    EXPECT_EQ (scope.counts().allocations, 0);
    EXPECT_EQ (scope.counts().locks, 0);
}

TEST (AllocationCounter, SeesAllocationsAndLocks)
{
    if (! testing_support::countingAvailable())
        GTEST_SKIP();
    CountingScope scope;
    auto* p = new std::vector<int> (100);
    delete p;
    juce::CriticalSection cs;
    { const juce::ScopedLock sl (cs); }
    EXPECT_GE (scope.counts().allocations, 2);
    EXPECT_GE (scope.counts().locks, 1);
}

#include "Measurement.h"
#include "engines/MeterConstants.h"

#include <array>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace varnolt::cli
{
namespace
{
float toDb (float linear) noexcept
{
    return linear > 0.0f ? std::max (qvr::levels::kNoReading, 20.0f * std::log10 (linear)) : qvr::levels::kNoReading;
}

inline float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// A dB or LUFS value in hundredths, as fixed2 prints it; false for the -100
// floor that means nothing was measured.
bool toCents (double value, long& cents) noexcept
{
    if (! std::isfinite (value) || value <= qvr::levels::kNoReading)
        return false;
    cents = std::lround (value * 100.0);
    return true;
}
} // namespace

bool Report::passes() const noexcept
{
    for (const auto& c : checks)
        if (! c.pass)
            return false;
    return true;
}

const std::vector<double>& defaultTargets()
{
    static const std::vector<double> targets { -14.0, -16.0, -23.0 };
    return targets;
}

void addLoudnessTargets (Report& report, const std::vector<double>& targets)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr long kMinus1Db = -100; // the usual true-peak ceiling, in hundredths of a dB
    long integrated = 0, peak = 0;
    const bool hasIntegrated = toCents (report.lufsI, integrated);
    const bool hasPeak = toCents (report.tpMax, peak);
    report.plr = hasIntegrated && hasPeak ? (double) (peak - integrated) / 100.0 : nan;

    report.targets.clear();
    for (const double target : targets)
    {
        TargetOutcome t;
        t.target = target;
        t.gain = t.truePeakAfter = nan;
        if (hasIntegrated)
        {
            const long gain = std::lround (target * 100.0) - integrated;
            t.gain = (double) gain / 100.0;
            if (hasPeak)
            {
                t.known = true;
                t.truePeakAfter = (double) (peak + gain) / 100.0;
                t.exceedsMinus1 = peak + gain > kMinus1Db;
            }
        }
        report.targets.push_back (t);
    }
}

// The processor's side of processInBackground(): a bounded ring of batches of
// blocks, filled by the caller and emptied, in order, by one worker thread.
// Batches keep the hand-overs rare; the ring keeps the caller at most a few
// batches ahead.
class Measurement::Background
{
public:
    Background (VelkMorvikProcessor& p, int samplesPerBlock) : processor (p)
    {
        for (auto& slot : slots)
            slot.audio.setSize (2, kBlocksPerSlot * samplesPerBlock);
        worker = std::thread ([this] { run(); });
    }

    ~Background()
    {
        drain();
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopping = true;
        }
        changed.notify_all();
        worker.join();
    }

    // Caller thread: queues n samples of channels 0 and 1 as one block.
    void push (const juce::AudioBuffer<float>& audio, int n)
    {
        auto& slot = slots[(size_t) writeSlot];
        const int offset = slot.used;
        for (int ch = 0; ch < 2; ++ch)
            slot.audio.copyFrom (ch, offset, audio, ch, 0, n);
        slot.lengths[(size_t) slot.blocks++] = n;
        slot.used += n;
        if (slot.blocks == kBlocksPerSlot)
            handOver();
    }

    // Caller thread: returns once every queued block has been processed.
    void drain()
    {
        if (slots[(size_t) writeSlot].blocks > 0)
            handOver();
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return queued == 0; });
    }

private:
    static constexpr int kSlots = 4;
    static constexpr int kBlocksPerSlot = 16;

    struct Slot
    {
        juce::AudioBuffer<float> audio;
        std::array<int, kBlocksPerSlot> lengths {};
        int blocks = 0, used = 0;
    };

    // Gives the filled slot to the worker and waits until the next is free.
    void handOver()
    {
        std::unique_lock<std::mutex> guard (lock);
        if (queued++ == 0)
            changed.notify_all(); // the worker may be waiting for work
        writeSlot = (writeSlot + 1) % kSlots;
        changed.wait (guard, [this] { return queued < kSlots; });
    }

    void run()
    {
        juce::MidiBuffer noMidi;
        for (int readSlot = 0;; readSlot = (readSlot + 1) % kSlots)
        {
            {
                std::unique_lock<std::mutex> guard (lock);
                changed.wait (guard, [this] { return queued > 0 || stopping; });
                if (queued == 0)
                    return;
            }
            auto& slot = slots[(size_t) readSlot];
            for (int b = 0, offset = 0; b < slot.blocks; offset += slot.lengths[(size_t) b++])
            {
                juce::AudioBuffer<float> view (slot.audio.getArrayOfWritePointers(), 2, offset, slot.lengths[(size_t) b]);
                processor.processBlock (view, noMidi);
            }
            slot.blocks = slot.used = 0;
            bool callerMayWait;
            {
                const std::lock_guard<std::mutex> guard (lock);
                callerMayWait = queued-- == kSlots || queued == 0;
            }
            if (callerMayWait) // for a free slot, or for the end in drain()
                changed.notify_all();
        }
    }

    VelkMorvikProcessor& processor;
    std::array<Slot, kSlots> slots;
    int writeSlot = 0; // caller only
    std::mutex lock;
    std::condition_variable changed;
    int queued = 0; // slots handed over and not yet processed
    bool stopping = false;
    std::thread worker;
};

juce::Optional<juce::AudioPlayHead::PositionInfo> Measurement::PlayingHead::getPosition() const
{
    PositionInfo info;
    info.setIsPlaying (true);
    return info;
}

namespace
{
ChannelPlan plainStereo()
{
    ChannelPlan plan;
    plan.layout = "stereo";
    plan.sources = { 0, 1 };
    plan.weights = { 1.0, 1.0 };
    return plan;
}
} // namespace

Measurement::Measurement (double rate, bool keepServer) : Measurement (rate, keepServer, plainStereo()) {}

Measurement::Measurement (double rate, bool keepServer, ChannelPlan channelPlan)
    : processor (std::make_unique<VelkMorvikProcessor>()), sampleRate (rate), blockSize (blockSizeFor (rate)),
      plan (std::move (channelPlan)), work (2, blockSizeFor (rate)), stereo (2, blockSizeFor (rate))
{
    if (! plan.isPlainPair())
    {
        ownLoudness = std::make_unique<qvr::master::Loudness>();
        ownLoudness->setChannelWeights (plan.weights);
        ownTrace.prepare();
        ownLoudness->setSecondListener (&ownTrace);
        ownLoudness->prepare (rate, blockSize, (int) plan.sources.size());
        measured.setSize ((int) plan.sources.size(), blockSize);
    }
    if (! keepServer)
        processor->stopServer();
    processor->setPlayHead (&playHead);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
}

Measurement::~Measurement()
{
    background.reset();
    processor->setPlayHead (nullptr);
}

void Measurement::processInBackground()
{
    if (background == nullptr)
        background = std::make_unique<Background> (*processor, blockSize);
}

int Measurement::blockSizeFor (double rate) noexcept
{
    return juce::jlimit (1, 1024, (int) (rate * 0.1));
}

const qvr::master::Loudness& Measurement::getLoudness() const noexcept
{
    return ownLoudness != nullptr ? *ownLoudness : processor->getLoudness();
}

void Measurement::process (const juce::AudioBuffer<float>& audio, int n) noexcept
{
    n = juce::jmin (n, blockSize);
    if (n <= 0)
        return;
    // The processor first: whether it restarted in this block decides where
    // the file's own meter starts too.
    const int restartsBefore = processor->restarts.load (std::memory_order_relaxed);
    const int oversL = processor->overL.load(), oversR = processor->overR.load();
    if (plan.left == 0 && plan.right == 1)
        processStereo (audio, n);
    else
    {
        stereo.copyFrom (0, 0, audio, plan.left, 0, n);
        stereo.copyFrom (1, 0, audio, plan.right, 0, n);
        processStereo (stereo, n);
    }
    // The first block's restart (the transport starting) is the start itself.
    const bool reset =
        background == nullptr && samplesInAll > 0 && processor->restarts.load (std::memory_order_relaxed) != restartsBefore;
    if (reset)
    {
        ++resets;
        startSpan();
        oversBeforeL = oversL;
        oversBeforeR = oversR;
        if (ownLoudness != nullptr)
            ownLoudness->restartIntegrated();
    }
    accumulate (plan.left == 0 && plan.right == 1 ? audio : stereo, n);
    if (ownLoudness != nullptr)
    {
        for (int ch = 0; ch < measured.getNumChannels(); ++ch)
            measured.copyFrom (ch, 0, audio, plan.sources[(size_t) ch], 0, n);
        ownLoudness->process (juce::AudioBuffer<float> (measured.getArrayOfWritePointers(), measured.getNumChannels(), 0, n));
    }
}

void Measurement::startSpan() noexcept
{
    samples = 0;
    maxAbsL = maxAbsR = 0.0f;
    sumL = sumR = sumLL = sumRR = sumLR = 0.0;
}

void Measurement::accumulate (const juce::AudioBuffer<float>& audio, int n) noexcept
{
    const float* l = audio.getReadPointer (0);
    const float* r = audio.getReadPointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float a = finiteOrZero (l[i]), b = finiteOrZero (r[i]);
        maxAbsL = std::max (maxAbsL, std::abs (a));
        maxAbsR = std::max (maxAbsR, std::abs (b));
        sumL += a;
        sumR += b;
        sumLL += (double) a * a;
        sumRR += (double) b * b;
        sumLR += (double) a * b;
    }
    samples += n;
    samplesInAll += n;
}

void Measurement::processStereo (const juce::AudioBuffer<float>& audio, int n) noexcept
{
    if (background != nullptr)
    {
        background->push (audio, n);
        return;
    }

    // The processor works in place; the caller's audio stays as it was.
    work.copyFrom (0, 0, audio, 0, 0, n);
    work.copyFrom (1, 0, audio, 1, 0, n);
    juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), 2, 0, n);
    processor->processBlock (view, midi);
}

Report Measurement::makeReport()
{
    if (background != nullptr)
        background->drain();
    // The processor's thread is idle now; the programme has ended.
    if (! ended)
    {
        processor->endOfProgramme();
        if (ownLoudness != nullptr)
            ownLoudness->endOfProgramme();
        ended = true;
    }
    const auto& loudness = getLoudness();
    const auto timeOf = [] (double t) { return t >= 0.0 ? t : std::numeric_limits<double>::quiet_NaN(); };

    Report r;
    r.sampleRate = sampleRate;
    r.channels = 2;
    r.seconds = (double) samples / sampleRate;
    r.lufsI = loudness.getIntegrated();
    r.lra = loudness.getRange();
    r.lufsMaxM = loudness.getMaxMomentary();
    r.lufsMaxS = loudness.getMaxShortTerm();
    r.tpMax = loudness.getTruePeakMax();
    r.lufsMaxMTime = timeOf (loudness.getMaxMomentaryTime());
    r.lufsMaxSTime = timeOf (loudness.getMaxShortTermTime());
    r.tpMaxTime = timeOf (loudness.getTruePeakTime());
    r.layout = plan.layout;
    r.weights = plan.weights;
    r.layoutWarning = plan.warning;
    r.samplePeakL = toDb (maxAbsL);
    r.samplePeakR = toDb (maxAbsR);
    r.overL = processor->overL.load() - oversBeforeL;
    r.overR = processor->overR.load() - oversBeforeR;
    r.resets = resets;
    r.spanStart = (double) getSpanStart() / sampleRate;
    r.rmsL = processor->rmsL.load();
    r.rmsR = processor->rmsR.load();
    if (samples > 0)
    {
        r.rmsFileL = toDb ((float) std::sqrt (sumLL / (double) samples));
        r.rmsFileR = toDb ((float) std::sqrt (sumRR / (double) samples));
        r.dcL = (float) (100.0 * sumL / (double) samples);
        r.dcR = (float) (100.0 * sumR / (double) samples);
    }
    const double d = std::sqrt (sumLL * sumRR);
    r.correlation = d > 1e-12 ? (float) juce::jlimit (-1.0, 1.0, sumLR / d) : 0.0f;
    return r;
}

qvr::report::LoudnessTrace Measurement::makeTrace() const
{
    // The audio thread has stopped: the first copy is the whole record.
    qvr::report::LoudnessTrace trace;
    if (ownLoudness == nullptr)
    {
        processor->readSessionTrace (trace);
        return trace;
    }
    ownTrace.read (trace);
    trace.rangeLow = ownLoudness->getRangeLow();
    trace.rangeHigh = ownLoudness->getRangeHigh();
    return trace;
}

juce::String fixed2 (double value)
{
    if (! std::isfinite (value))
        return "null";
    char text[64];
    std::snprintf (text, sizeof (text), "%.2f", value);
    juce::String s (text);
    return s == "-0.00" ? juce::String ("0.00") : s;
}
} // namespace varnolt::cli

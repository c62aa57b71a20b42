#pragma once

#include "ChannelWeights.h"
#include "Profiles.h"
#include "processor/PluginProcessor.h"
#include "processor/SessionTrace.h"
#include "engines/MeterConstants.h"
#include "report/LoudnessTrace.h"

#include <memory>
#include <vector>

// Drives one Varnolt processor the way a host does and keeps what a file
// report needs beyond the meters' own values: sample peaks and whole-program
// DC and correlation sums.
namespace varnolt::cli
{
// What normalising the programme to one loudness target would do.
struct TargetOutcome
{
    double target = 0.0;        // LUFS
    double gain = 0.0;          // dB to apply; NaN without an integrated value
    double truePeakAfter = 0.0; // dBTP after the gain; NaN without a true peak
    bool known = false;         // whether truePeakAfter (and so the verdict) exists
    bool exceedsMinus1 = false; // truePeakAfter above -1 dBTP
};

// The targets a report carries when none are asked for: the common streaming
// level, the quieter one of some services, and broadcast.
const std::vector<double>& defaultTargets();

struct Report
{
    juce::String file;
    double sampleRate = 0.0;
    int channels = 0;
    double seconds = 0.0;
    float lufsI = qvr::levels::kNoReading, lra = 0.0f;
    float lufsMaxM = qvr::levels::kNoReading, lufsMaxS = qvr::levels::kNoReading, tpMax = qvr::levels::kNoReading;
    float samplePeakL = qvr::levels::kNoReading, samplePeakR = qvr::levels::kNoReading;
    int overL = 0, overR = 0;
    float rmsL = qvr::levels::kNoReading, rmsR = qvr::levels::kNoReading;         // the meter's last window
    float rmsFileL = qvr::levels::kNoReading, rmsFileR = qvr::levels::kNoReading; // the whole file
    // Where the maxima are, seconds from the start; NaN without one.
    double lufsMaxMTime = 0.0, lufsMaxSTime = 0.0, tpMaxTime = 0.0;
    juce::String layout = "stereo";           // the channel layout measured
    std::vector<double> weights { 1.0, 1.0 }; // the loudness weight of each channel measured
    juce::String layoutWarning;               // set when the layout was guessed
    juce::String damage;                      // set when a damaged file was measured anyway
    float dcL = 0.0f, dcR = 0.0f; // percent of full scale
    float correlation = 0.0f;
    double plr = 0.0; // true-peak max minus integrated, LU; NaN when either is missing
    std::vector<TargetOutcome> targets;
    std::vector<CheckResult> checks; // against the --profile, when one is given
    // What a looping or reset player played (playedSeconds is 0 for any
    // other report): whole passes through the file (loops), and the audio
    // played in all. A reset restarts the report: it then covers the audio
    // since the last one, which came `spanStart` seconds into the playing.
    int loops = 0;
    double playedSeconds = 0.0, spanStart = 0.0;
    int resets = 0;
    bool passes() const noexcept;
};

// Fills in PLR and one outcome per target. Worked in hundredths from the
// two-decimal values the report prints, so the printed numbers add up exactly
// (gain = target - integrated, peak after = peak + gain).
void addLoudnessTargets (Report& report, const std::vector<double>& targets);

class Measurement
{
public:
    // The remote server is for live use; offline measuring stops it so a
    // scan claims no port.
    Measurement (double sampleRate, bool keepServer);
    // A file's channels: `plan` says which of them the loudness weighs and
    // how, and which two the per-channel readings show as left and right.
    Measurement (double sampleRate, bool keepServer, ChannelPlan plan);
    ~Measurement();

    // Every command measures in blocks of the same size, so they agree.
    static int blockSizeFor (double sampleRate) noexcept;
    int getBlockSize() const noexcept { return blockSize; }

    // Measures n <= getBlockSize() samples of `audio`: channels 0 and 1,
    // or with a plan every channel it names. When the processor restarts its
    // loudness in this block (a reset from the remote page or the editor),
    // every figure of the report starts again with it, so that the report
    // covers one span. Not in the background (where no reset can come: the
    // remote server is stopped offline).
    void process (const juce::AudioBuffer<float>& audio, int n) noexcept;

    // The loudness meter the report reads: the processor's own for a plain
    // stereo pair, else one of the file's channels and weights. The thread
    // that calls process, or after makeReport.
    const qvr::master::Loudness& getLoudness() const noexcept;

    // Offline use on a machine with a core to spare: from here on the
    // processor runs on a thread of its own, a few blocks behind the caller,
    // which meanwhile decodes the next ones. The blocks, their order and
    // their sizes are the same, and so is every result. makeReport() waits
    // for the last block; getProcessor() must not be used before it has.
    void processInBackground();

    // Samples of the span the report covers: since the start, or since the
    // last reset of the meters.
    juce::int64 getSamplesProcessed() const noexcept { return samples; }
    // Samples processed in all, and the resets among them (a reset from the
    // remote page or the editor; not the restart when the first block plays).
    juce::int64 getSamplesInAll() const noexcept { return samplesInAll; }
    int getResets() const noexcept { return resets; }
    juce::int64 getSpanStart() const noexcept { return samplesInAll - samples; }
    // Ends the programme (the true peak sees its last samples and the
    // ringing after them) and reports on it; process must not follow.
    Report makeReport();

    // The loudness over time that the meter the report reads recorded (the
    // processor's, or the file's own channels'), after makeReport.
    qvr::report::LoudnessTrace makeTrace() const;

    VelkMorvikProcessor& getProcessor() noexcept { return *processor; }

private:
    class Background;

    class PlayingHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override;
    };

    PlayingHead playHead;
    void processStereo (const juce::AudioBuffer<float>& audio, int n) noexcept;

    std::unique_ptr<VelkMorvikProcessor> processor;
    double sampleRate;
    int blockSize;
    ChannelPlan plan;
    std::unique_ptr<qvr::master::Loudness> ownLoudness; // when the plan is not a plain pair
    SessionTrace ownTrace;                               // what ownLoudness records
    juce::AudioBuffer<float> work, stereo, measured;
    juce::MidiBuffer midi;

    // The figures of the span since the last reset; startSpan clears them.
    void startSpan() noexcept;
    void accumulate (const juce::AudioBuffer<float>& audio, int n) noexcept;

    juce::int64 samples = 0, samplesInAll = 0;
    int resets = 0;
    int oversBeforeL = 0, oversBeforeR = 0; // the processor's over counts when the span began
    bool ended = false;
    float maxAbsL = 0.0f, maxAbsR = 0.0f;
    double sumL = 0.0, sumR = 0.0, sumLL = 0.0, sumRR = 0.0, sumLR = 0.0;

    std::unique_ptr<Background> background; // declared last: stops first
};

// Two decimals, with -0.00 printed as 0.00 so equal results read equal.
juce::String fixed2 (double value);
} // namespace varnolt::cli

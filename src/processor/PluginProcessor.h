#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/MeterState.h"
#include "processor/ParameterTable.h"
#include "processor/SessionTrace.h"
#include "processor/SwitchParameter.h"
#include "engines/Dither.h"
#include "engines/Loudness.h"
#include "engines/RmsMeter.h"
#include "engines/VuMeter.h"
#include "remote/InstanceLabel.h"
#include "remote/PortRegistry.h"
#include "engines/MeterConstants.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class VelkMorvikProcessor : public juce::AudioProcessor,
                            private juce::Timer
{
public:
    VelkMorvikProcessor();
    ~VelkMorvikProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    // Any thread. Hosts call this when they stop processing (a VST3 host's
    // setProcessing (false)); the next block that plays is then a play start,
    // even when the host fed no stopped blocks in between.
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void applyDither (juce::AudioBuffer<float>& buffer) noexcept;
    void resetIntegrated();
    void startServer();
    void stopServer();
    // The page's address for a phone, "http://ADDRESS:PORT/#k=KEY" while the
    // server runs (without the key otherwise). Message thread.
    juce::String getServerAddress() const;
    // This instance's pairing key; empty without a server. Message thread.
    juce::String getPairingKey() const;

    // The host tells us the track's name (and colour) here, and again when the
    // track is renamed. Hosts call it from their UI or message thread, some
    // from another of their own; the name is handed over under a short lock
    // that only the server and message threads share. processBlock never
    // reads it.
    void updateTrackProperties (const TrackProperties& properties) override;
    // The name a person tells this instance by: the track's, else the host
    // program's with our port ("jalv · 9500"). Any thread but the audio thread.
    std::string getInstanceLabel() const;
    // What the session report names as the channels it measured: "stereo"
    // unless the program hosting us feeds a pair taken from another layout
    // and says so here (`varnolt play` of a mono or 5.1 file). Any thread
    // but the audio thread; processBlock never reads it.
    void setReportLayout (std::string layout);
    std::string getReportLayout() const;
    // The plug-in format this instance runs as ("VST3", "LV2", "Standalone",
    // "Program" in our own tools). Fixed at construction; any thread.
    const std::string& getFormatName() const noexcept { return formatName; }

    // ---- factory presets -------------------------------------------------
    struct Preset
    {
        const char* name;
        int ditherMode;
        int ditherBits;
        int peakHold;
        int rmsWindow;
        bool dcRemove;
    };
    static constexpr int kNumPresets = 36;
    static const std::array<Preset, kNumPresets> presets;

    // ---- parameter IDs (see processor/ParameterTable.h) --------------------
    static constexpr const char* kDitherMode = qvr::params::kParameters[qvr::params::ditherMode].id;
    static constexpr const char* kDitherBits = qvr::params::kParameters[qvr::params::ditherBits].id;
    static constexpr const char* kPeakHold = qvr::params::kParameters[qvr::params::peakHold].id;
    static constexpr const char* kRmsWindow = qvr::params::kParameters[qvr::params::rmsWindow].id;
    static constexpr const char* kDcRemove = qvr::params::kParameters[qvr::params::dcRemove].id;

    static constexpr int kHistorySize = 600;

    class MorvikHttpServer;

    // ---- published values: one lock-free word each ------------------------
    int currentProgram = 0;
    juce::AudioProcessorValueTreeState parameters;

    // Sample peak, dBFS (floor -100); audio thread, every block.
    std::atomic<float> peakL { qvr::levels::kNoReading }, peakR { qvr::levels::kNoReading };
    // Held sample peak, dBFS (floor -100); audio thread, every block.
    std::atomic<float> holdPeakL { qvr::levels::kNoReading }, holdPeakR { qvr::levels::kNoReading };
    // Windowed RMS over the "rmsWindow" choice, dBFS (floor -100); audio thread, when a window completes.
    std::atomic<float> rmsL { qvr::levels::kNoReading }, rmsR { qvr::levels::kNoReading };
    // Phase correlation, -1 to +1, over 300 ms windows; audio thread.
    std::atomic<float> phase { 0.0f };
    // Mean sample value of the last block after DC removal, linear (1 = full scale); audio thread, every block.
    std::atomic<float> dcL { 0.0f }, dcR { 0.0f };
    // rmsL minus rmsR, dB; audio thread, with them.
    std::atomic<float> balance { 0.0f };
    // VU reading, VU (dB against the -10 dBFS calibration; -60 with no channel); audio thread, every block.
    std::atomic<float> vuL { qvr::levels::kNoReading }, vuR { qvr::levels::kNoReading };
    // VU ballistics, 0 "MD" or 1 "TRADITIONAL"; editor toggle and saved state, read by the audio thread.
    std::atomic<int> vuSpeed { 0 };
    // Momentary loudness (400 ms), LUFS; audio thread, every block.
    std::atomic<float> lufs { qvr::levels::kNoReading };
    // Short-term loudness (3 s), LUFS; audio thread, every block.
    std::atomic<float> lufsS { qvr::levels::kNoReading };
    // Integrated loudness, LUFS; audio thread, and resetIntegrated.
    std::atomic<float> lufsI { qvr::levels::kNoReading };
    // Loudness range, LU (0 until measured); audio thread, and resetIntegrated.
    std::atomic<float> lra { 0.0f };
    // Maximum momentary loudness since the last reset, LUFS; audio thread, and resetIntegrated.
    std::atomic<float> lufsMaxM { qvr::levels::kNoReading };
    // Maximum true peak since the last reset, dBTP; audio thread, and resetIntegrated.
    std::atomic<float> tpMax { qvr::levels::kNoReading };
    // Loudness target, LUFS; saved state, read by the editor.
    std::atomic<float> lufsTarget { qvr::levels::kDefaultTarget };
    // Restart the integrated measurement when the transport starts; editor toggle and saved state.
    std::atomic<bool> lufsAutoReset { true };
    // The delivery profile the session report checks, 0 none (see
    // DeliveryProfile.h); the editor's box and the page's /set (applied on
    // the message thread) and saved state write it, the editor and the report
    // thread read it. The audio thread never touches it.
    std::atomic<int> deliveryProfile { 0 };
    // Asks the audio thread to restart the integrated measurement; set by resetIntegrated, taken by the audio thread.
    std::atomic<bool> resetRequested { false };
    // Restarts of the integrated measurement since construction (a reset asked for, or the
    // transport starting with lufsAutoReset); audio thread adds, any thread reads. A
    // player that keeps its own figures beside the meters learns of a reset from it.
    std::atomic<int> restarts { 0 };
    // Transport playing at the previous block; audio thread (prepareToPlay clears it).
    std::atomic<bool> wasPlaying { false };
    // Sliding 300 ms mean-square level, dB (a full-scale sine reads -3.01); audio thread, every block.
    std::atomic<float> trueRmsL { qvr::levels::kNoReading }, trueRmsR { qvr::levels::kNoReading };
    // Over counts; the audio thread adds, the editor and prepareToPlay store 0.
    std::atomic<int> overL { 0 }, overR { 0 };
    // Sliding mean-square level of both channels together, dB; audio thread, every block.
    std::atomic<float> trueRms { qvr::levels::kNoReading };
    // VU face, 0 "MD" or 1 "TRADITIONAL"; editor toggle, not saved.
    std::atomic<int> vuFace { 0 };

    qvr::meters::PhaseFeed phaseFeed;
    qvr::shell::SpectrumMeter spectrum;
    // VU speed multiplier, 0.5 to 2; the editor's slider, read by the audio thread once per block.
    std::atomic<float> meterSpeed { 1.0f };

    // One point per 100 ms of audio (its DC the mean over those 100 ms); audio thread, read by the editor.
    std::array<HistoryPoint, kHistorySize> history;
    // Index of the next point to write, and points written (at most kHistorySize); audio thread.
    std::atomic<int> historyWritePos { 0 };
    std::atomic<int> historyCount { 0 };

    int getServerPort() const noexcept { return serverPort; }
    bool isServerRunning() const noexcept { return server != nullptr; }
    double getSampleRate() const noexcept { return sampleRate; }
    const qvr::master::VuMeter& getVuMeter() const noexcept { return vu; }
    const qvr::master::Loudness& getLoudness() const noexcept { return loudness; }
    // Empty, or why the loudness meters show no value at the prepared rate
    // (the loudness engine refuses rates below 8 kHz). Any thread after
    // prepareToPlay.
    juce::String getLoudnessProblem() const;
    // The loudness of the session since the last start or reset, one point a
    // second (see SessionTrace for its thread contracts).
    const SessionTrace& getSessionTrace() const noexcept { return sessionTrace; }
    // The session trace with the ends of the loudness range; false when the
    // audio thread kept changing it (see SessionTrace::read). Any thread but
    // the audio thread.
    bool readSessionTrace (qvr::report::LoudnessTrace& out) const;
    // Points the session trace holds before it merges neighbours; applied by
    // the next prepareToPlay. Message thread.
    void setSessionTraceCapacity (int points) noexcept { sessionTraceCapacity = points; }
    // The thread that calls processBlock, after the last block of a programme
    // measured offline: lets the true peak see the end (see
    // Loudness::endOfProgramme) and publishes it.
    void endOfProgramme() noexcept;

private:
    // Returns whether the block held a non-finite sample.
    bool measureBlock (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    // Peak, hold, overs and the RMS and correlation sums over the block; the
    // block's plain sums of left and right (for its DC) go to sumL and sumR.
    void trackSamples (const float* left, const float* right, int numSamples, int holdSamples, float largestL,
                       float largestR, bool hasNonFinite, float& sumL, float& sumR) noexcept;
    void feedScopeRings (const float* left, const float* right, int numSamples, bool hasNonFinite) noexcept;
    void retuneVu() noexcept;
    void runEngines (const juce::AudioBuffer<float>& buffer, bool hasNonFinite) noexcept;
    void pushHistoryPoint() noexcept;
    bool hostIsPlaying() noexcept;
    void timerCallback() override;

    // Records label, format and key in our registry entry; false when the
    // registry's lock was busy (the timer tries again). Message thread, or
    // whichever thread builds the processor.
    bool describeInRegistry (int lockTimeoutMs);
    // A rename is recorded by the message thread's timer, which must never
    // wait for another process's hold on the registry lock: it only tries,
    // and tries again on the next tick.
    static constexpr int kRenameLockTimeoutMs = 0;

    std::unique_ptr<MorvikHttpServer> server;
    int serverPort = 9881;
    qvr::PortRegistry portRegistry;

    const std::string hostName;
    const std::string formatName;
    qvr::remote::TrackName trackName;
    mutable std::mutex reportLayoutLock; // guards reportLayout
    std::string reportLayout;
    // The label changed since the registry last recorded it; set by whoever
    // renames, taken by the message thread's timer.
    std::atomic<bool> labelToRecord { false };

    double sampleRate = 44100.0;

    // Peak, hold, over and RMS state (audio thread only).
    float peakEnvL = 0.0f, peakEnvR = 0.0f;
    float holdEnvL = 0.0f, holdEnvR = 0.0f;
    int holdCountL = 0, holdCountR = 0;
    int overRunL = 0, overRunR = 0;
    float rmsSumL = 0.0f, rmsSumR = 0.0f;
    int rmsCount = 0;
    int rmsWindowSamples = 0;

    qvr::master::VuMeter vu;
    qvr::master::RmsMeter trueRmsMeter;
    qvr::master::Loudness loudness;
    SessionTrace sessionTrace; // fed by `loudness` (its second listener) and the over counts
    int sessionTraceCapacity = SessionTrace::kInstanceCapacity;

    double vuAppliedSpeed = 1.0; // the speed multiplier the VU runs at, clamped
    int vuAppliedMode = -1;
    int corrWindowSamples = 0;
    float corrSumLR = 0.0f, corrSumLL = 0.0f, corrSumRR = 0.0f;
    int corrCount = 0;
    int historyCounter = 0;
    int historyInterval = 0;
    double historyDcSumL = 0.0, historyDcSumR = 0.0; // the historyCounter samples since the last point, summed
    float peakRelease = 0.0f;
    qvr::master::Dither dither { (uint64_t) juce::Random().nextInt64() };
    float dcBlockL = 0.0f, dcBlockR = 0.0f;
    float dcCoefficient = 0.0f; // the DC removal's 1.5 Hz one-pole low-pass at the current rate

    const qvr::master::simd::Kernels& kernels = qvr::master::simd::kernelsFor (qvr::master::simd::bestIsa());

    // Engines never see a non-finite sample: a block holding one is measured
    // from this copy, with the bad samples read as silence.
    juce::AudioBuffer<float> cleanCopy;

    // Set by a program change, taken by the message thread's timer.
    std::atomic<bool> programAnnouncePending { false };

    // Parameters, looked up once by ID.
    juce::AudioParameterChoice* ditherModeParam = nullptr;
    juce::AudioParameterChoice* ditherBitsParam = nullptr;
    juce::AudioParameterChoice* peakHoldParam = nullptr;
    juce::AudioParameterChoice* rmsWindowParam = nullptr;
    qvr::SwitchParameter* dcRemoveParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkMorvikProcessor)
};

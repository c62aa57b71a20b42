#include "processor/PluginProcessor.h"

#include "processor/SwitchParameter.h"
#include "processor/PluginProcessorServer.h"
#include "processor/PluginProcessorSupport.h"
#include "engines/MeterConstants.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__APPLE__)
 #include <stdlib.h>
#elif defined(__GLIBC__)
 #include <errno.h>
#endif

using qvr::processor::choiceIndex;
using qvr::processor::clampSpeed;

namespace
{
// The framework writes an LV2 bundle's Turtle files at build time: its helper
// program loads the plug-in and creates one processor to read the parameters,
// programs and buses. That processor must not open a network port or write
// the user's port registry in the middle of a build.
bool isBuildTimeDescriptionRun() noexcept
{
    constexpr const char* kHelper = "juce_lv2_helper";
#if defined(__APPLE__)
    return std::strcmp (getprogname(), kHelper) == 0;
#elif defined(__GLIBC__)
    return std::strcmp (program_invocation_short_name, kHelper) == 0;
#else
    return false;
#endif
}

// The DC removal's low-pass coefficient: a 1.5 Hz pole at the given rate.
float dcLowPassCoefficient (double rate) noexcept
{
    return std::exp (-3.0f * juce::MathConstants<float>::pi / (float) rate);
}

// DC removal: each sample minus a 1.5 Hz one-pole low-pass (coefficient c) of
// the signal. Each filter is a chain where every sample waits for the one
// before, so the two channels run side by side in one loop, with their
// states in registers rather than behind the samples' stores.
void removeDc (float* left, float* right, int n, float c, float& stateL, float& stateR) noexcept
{
    const float g = 1.0f - c;
    float sl = stateL, sr = stateR;
    for (int i = 0; i < n; ++i)
    {
        // A non-finite input passes as it came; it does not reach the state.
        const float l = left[i], r = right[i];
        if (std::isfinite (l))
            sl = sl * c + l * g;
        if (std::isfinite (r))
            sr = sr * c + r * g;
        left[i] = l - sl;
        right[i] = r - sr;
    }
    stateL = sl;
    stateR = sr;
}

} // namespace

//==============================================================================
VelkMorvikProcessor::VelkMorvikProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMS"), createParameterLayout()),
      hostName (qvr::processor::hostProgramName (wrapperType)),
      formatName (qvr::processor::formatNameOf (wrapperType))
{
    ditherModeParam = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (kDitherMode));
    ditherBitsParam = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (kDitherBits));
    peakHoldParam = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (kPeakHold));
    rmsWindowParam = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (kRmsWindow));
    dcRemoveParam = dynamic_cast<qvr::SwitchParameter*> (parameters.getParameter (kDcRemove));
    dcCoefficient = dcLowPassCoefficient (sampleRate);
    loudness.setSecondListener (&sessionTrace);

    // The engines start with their 48 kHz defaults until the host prepares us.
    vu.prepare (48000.0, 2);
    vu.setCalibration (qvr::levels::kVuCalibration);
    trueRmsMeter.prepare (48000.0, 2, 0.3);

    startTimerHz (20);
    if (! isBuildTimeDescriptionRun())
        startServer();
}

VelkMorvikProcessor::~VelkMorvikProcessor()
{
    // The server reads our meters: it goes before any of them.
    stopServer();
    stopTimer();
}

juce::AudioProcessorValueTreeState::ParameterLayout VelkMorvikProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& p : qvr::params::kParameters)
    {
        const juce::ParameterID id { p.id, 1 };
        if (p.isSwitch())
        {
            layout.add (std::make_unique<qvr::SwitchParameter> (id, p.name, p.defaultIndex != 0));
            continue;
        }
        juce::StringArray labels;
        for (int i = 0; i < p.numOptions; ++i)
            labels.add (p.options[i].label);
        layout.add (std::make_unique<juce::AudioParameterChoice> (id, p.name, labels, p.defaultIndex));
    }
    return layout;
}

//==============================================================================
const juce::String VelkMorvikProcessor::getName() const { return "Varnolt"; }
void VelkMorvikProcessor::releaseResources() {}
double VelkMorvikProcessor::getTailLengthSeconds() const { return 0.0; }
bool VelkMorvikProcessor::acceptsMidi() const { return false; }
bool VelkMorvikProcessor::producesMidi() const { return false; }
bool VelkMorvikProcessor::isMidiEffect() const { return false; }
bool VelkMorvikProcessor::hasEditor() const { return true; }
// createEditor() is defined with the editor (editor/PluginEditor.cpp): the
// processor compiles without the editor's headers.

bool VelkMorvikProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
void VelkMorvikProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    dcCoefficient = dcLowPassCoefficient (sampleRate);
    const double rmsWindowMs = qvr::params::valueOf (qvr::params::rmsWindow, choiceIndex (rmsWindowParam, 1));
    rmsWindowSamples = (int) (rmsWindowMs * sampleRate / 1000.0);
    corrWindowSamples = (int) (sampleRate * 0.3);

    vu.prepare (sampleRate, 2);
    vu.setCalibration (qvr::levels::kVuCalibration);
    vuAppliedMode = -1;
    vuAppliedSpeed = clampSpeed (meterSpeed.load());
    vu.setNaturalFrequency (vu.getWnBase() * vuAppliedSpeed);
    vu.updateCoefficients();

    sessionTrace.prepare (sessionTraceCapacity);
    loudness.prepare (sampleRate, std::max (1, samplesPerBlock), 2);
    wasPlaying.store (false);

    trueRmsMeter.prepare (sampleRate, 2, 0.3);
    trueRmsMeter.reset();

    peakRelease = std::pow (10.0f, -20.0f / (20.0f * (float) sampleRate));
    historyInterval = (int) (sampleRate * 0.1);
    historyCounter = 0;
    historyDcSumL = historyDcSumR = 0.0;

    peakEnvL = peakEnvR = 0.0f;
    dither.prepare (sampleRate);
    overRunL = overRunR = 0;
    overL.store (0);
    overR.store (0);
    rmsSumL = rmsSumR = 0.0f;
    rmsCount = 0;
    corrSumLR = corrSumLL = corrSumRR = 0.0f;
    corrCount = 0;

    cleanCopy.setSize (2, std::max (1, samplesPerBlock), false, true, false);
}

void VelkMorvikProcessor::reset()
{
    wasPlaying.store (false);
}

void VelkMorvikProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    const int n = buffer.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    if (dcRemoveParam != nullptr && dcRemoveParam->get())
        removeDc (left, right, n, dcCoefficient, dcBlockL, dcBlockR);

    const bool hasNonFinite = measureBlock (buffer, n);
    retuneVu();
    runEngines (buffer, hasNonFinite);

    if (historyInterval > 0 && historyCounter >= historyInterval)
        pushHistoryPoint();

    applyDither (buffer);
}

//==============================================================================
void VelkMorvikProcessor::applyDither (juce::AudioBuffer<float>& buffer) noexcept
{
    using namespace qvr::params;
    const int mode = (int) valueOf (ditherMode, choiceIndex (ditherModeParam, 0));
    if (mode == 0)
        return;

    const int bits = (int) valueOf (ditherBits, choiceIndex (ditherBitsParam, 0));
    dither.process (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(),
                    (qvr::master::Dither::Mode) mode, bits);
}

void VelkMorvikProcessor::resetIntegrated()
{
    resetRequested.exchange (true);
    lufsI.exchange (qvr::levels::kNoReading);
    lra.exchange (0.0f);
    tpMax.exchange (qvr::levels::kNoReading);
    lufsMaxM.exchange (qvr::levels::kNoReading);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelkMorvikProcessor();
}

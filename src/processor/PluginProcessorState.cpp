// The processor's presets (programs) and its saved state: the preset table,
// program changes and how the host hears of them, and reading and writing the
// state blob. None of it runs inside processBlock.
#include "processor/PluginProcessor.h"

#include "processor/StateValues.h"
#include "text/StrictUtf8.h"

#include <cmath>
#include <limits>
#include <string_view>

//==============================================================================
const VelkMorvikProcessor::Preset VelkMorvikProcessor::presets[kNumPresets] = {
    { "INIT", 0, 0, 1, 1, false },
    { "BOUNCE CHECK", 0, 0, 3, 2, true },
    { "VINYL PREP", 1, 0, 2, 2, true },
    { "STREAM READY", 1, 0, 1, 1, false },
    { "CD MASTER", 1, 0, 2, 1, true },
    { "HI-RES BOUNCE", 0, 2, 1, 1, false },
    { "TAPE RUNOFF", 2, 0, 3, 2, true },
    { "CLUB SEND", 1, 0, 0, 0, true },
    { "BROADCAST STD", 1, 0, 2, 1, true },
    { "PHASE PATROL", 0, 0, 1, 0, false },
    { "DC SWEEP", 0, 0, 1, 1, true },
    { "PEAK HAWK", 0, 0, 3, 0, false },
    { "RMS CRUISE", 0, 0, 1, 2, false },
    { "LOUD CHECK", 0, 0, 0, 0, false },
    { "STEM BOUNCE", 1, 2, 1, 1, true },
    { "PRINT 16", 1, 0, 2, 1, true },
    { "PRINT 24", 1, 2, 2, 1, true },
    { "DITHER LOW", 2, 0, 1, 1, false },
    { "BLACKOUT", 3, 0, 1, 1, false },
    { "SILENT GATE", 3, 0, 3, 2, false },
    { "FAST METERS", 0, 0, 0, 0, false },
    { "SLOW BURN", 0, 0, 2, 2, false },
    { "INF HOLD", 0, 0, 3, 1, false },
    { "MIX BUS", 0, 2, 1, 1, true },
    { "FINAL PRINT", 1, 0, 3, 2, true },
    { "REFERENCE A", 0, 0, 2, 2, false },
    { "REFERENCE B", 0, 0, 1, 1, false },
    { "MONO CHECK", 0, 0, 1, 0, false },
    { "STEREO WIDE", 0, 0, 1, 0, false },
    { "LOW END SCAN", 0, 0, 2, 2, true },
    { "HEADROOM", 0, 0, 3, 1, true },
    { "CLEAN PASS", 0, 2, 1, 1, false },
    { "DITHER HI", 1, 2, 1, 1, false },
    { "SUB CHECK", 0, 0, 2, 2, true },
    { "GRIT BOUNCE", 2, 0, 0, 0, true },
    { "SESSION DEFAULT", 0, 0, 1, 1, false },
};

int VelkMorvikProcessor::getNumPrograms() { return kNumPresets; }
int VelkMorvikProcessor::getCurrentProgram() { return currentProgram; }

void VelkMorvikProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= kNumPresets)
        return;

    currentProgram = index;
    const auto& preset = presets[index];
    const std::pair<const char*, int> choices[] = {
        { kDitherMode, preset.ditherMode },
        { kDitherBits, preset.ditherBits },
        { kPeakHold, preset.peakHold },
        { kRmsWindow, preset.rmsWindow },
    };
    for (const auto& [id, value] : choices)
        if (auto* p = parameters.getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 ((float) value));

    if (auto* p = parameters.getParameter (kDcRemove))
        p->setValueNotifyingHost (preset.dcRemove ? 1.0f : 0.0f);

    // A VST3 host changes programs through a parameter of its own, and the
    // framework's wrapper drops every notification made while it applies
    // that parameter (on whichever thread it arrives), so the host would keep
    // showing the old values. The message thread says them again shortly after.
    programAnnouncePending.store (true);
}

void VelkMorvikProcessor::timerCallback()
{
    // A switch set to an in-between value became 0 or 1; the one who set it
    // (host, remote page, a state) was told the raw value and hears the real one.
    const bool switchSnapped = dcRemoveParam != nullptr && dcRemoveParam->takeSnapNotice();
    const bool program = programAnnouncePending.exchange (false);
    for (const auto* id : { kDitherMode, kDitherBits, kPeakHold, kRmsWindow, kDcRemove })
        if (program || (switchSnapped && id == kDcRemove))
            if (auto* p = parameters.getParameter (id))
                p->sendValueChangedMessageToListeners (p->getValue());
}

const juce::String VelkMorvikProcessor::getProgramName (int index)
{
    if (index < 0 || index >= kNumPresets)
        return {};
    return presets[index].name;
}

void VelkMorvikProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void VelkMorvikProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("vuSpeed", vuSpeed.load(), nullptr);
    state.setProperty ("lufsAutoReset", lufsAutoReset.load(), nullptr);
    state.setProperty ("lufsTarget", (double) lufsTarget.load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VelkMorvikProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return;

    // The framework's reader parses whatever text is there when the block is
    // shorter than its header says, so a cut-off state could load half its
    // values. Only a block that holds all the text it announces is read.
    const auto announced = juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    if ((juce::int64) announced + 8 > (juce::int64) sizeInBytes)
        return;

    // The framework decodes the text as UTF-8 and, on a sequence cut off at
    // the end, reads past the block; damaged text, and markup its XML reader
    // mishandles, are refused before that.
    const std::string_view text (static_cast<const char*> (data) + 8, (size_t) announced);
    if (! qvr::isStrictUtf8 (text.data(), text.size()) || qvr::state::hasUnsafeMarkup (text))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    // Every number is read by us and handed on as a number, so the framework
    // never converts state text itself. A parameter value that does not read
    // as a finite number would leave the parameter in an undefined place:
    // such entries are dropped, and that parameter keeps the value the
    // framework gives a missing entry. Every child is read, whatever its
    // tag: the framework binds a parameter to the first child carrying its
    // id, PARAM or not.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        if (! child.hasProperty ("value"))
            continue;
        const auto value = qvr::state::numberIn (child.getProperty ("value"));
        if (value && std::isfinite (*value))
            child.setProperty ("value", *value, nullptr);
        else
            tree.removeChild (i, nullptr);
    }

    const auto speed = qvr::state::numberIn (tree.getProperty ("vuSpeed"));
    vuSpeed.exchange (speed && *speed > 0.0 ? 1 : 0);
    lufsAutoReset.exchange (qvr::state::flagIn (tree.getProperty ("lufsAutoReset"), true));
    const auto target = qvr::state::numberIn (tree.getProperty ("lufsTarget"));
    const bool targetUsable = target && std::isfinite (*target) && std::abs (*target) <= std::numeric_limits<float>::max();
    lufsTarget.exchange (targetUsable ? (float) *target : -23.0f);

    parameters.replaceState (tree);
}

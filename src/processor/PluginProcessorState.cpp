// The processor's presets (programs) and its saved state: the preset table,
// program changes and how the host hears of them, and reading and writing the
// state blob. None of it runs inside processBlock.
#include "processor/PluginProcessor.h"

#include "processor/DeliveryProfile.h"
#include "processor/StateValues.h"
#include "text/StrictUtf8.h"
#include "engines/MeterConstants.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

//==============================================================================
namespace
{
// A preset as it reads: each choice by its label, and the switch.
struct PresetRow
{
    const char* name;
    std::string_view ditherMode, ditherBits, peakHold, rmsWindow;
    bool dcRemove;
};

constexpr PresetRow kPresetRows[] = {
    { "INIT", "OFF", "16-bit", "1s", "300ms", false },
    { "BOUNCE CHECK", "OFF", "16-bit", "INF", "1s", true },
    { "VINYL PREP", "Normal", "16-bit", "2s", "1s", true },
    { "STREAM READY", "Normal", "16-bit", "1s", "300ms", false },
    { "CD MASTER", "Normal", "16-bit", "2s", "300ms", true },
    { "HI-RES BOUNCE", "OFF", "24-bit", "1s", "300ms", false },
    { "TAPE RUNOFF", "Low", "16-bit", "INF", "1s", true },
    { "CLUB SEND", "Normal", "16-bit", "0.5s", "100ms", true },
    { "BROADCAST STD", "Normal", "16-bit", "2s", "300ms", true },
    { "PHASE PATROL", "OFF", "16-bit", "1s", "100ms", false },
    { "DC SWEEP", "OFF", "16-bit", "1s", "300ms", true },
    { "PEAK HAWK", "OFF", "16-bit", "INF", "100ms", false },
    { "RMS CRUISE", "OFF", "16-bit", "1s", "1s", false },
    { "LOUD CHECK", "OFF", "16-bit", "0.5s", "100ms", false },
    { "STEM BOUNCE", "Normal", "24-bit", "1s", "300ms", true },
    { "PRINT 16", "Normal", "16-bit", "2s", "300ms", true },
    { "PRINT 24", "Normal", "24-bit", "2s", "300ms", true },
    { "DITHER LOW", "Low", "16-bit", "1s", "300ms", false },
    { "BLACKOUT", "Auto Black", "16-bit", "1s", "300ms", false },
    { "SILENT GATE", "Auto Black", "16-bit", "INF", "1s", false },
    { "FAST METERS", "OFF", "16-bit", "0.5s", "100ms", false },
    { "SLOW BURN", "OFF", "16-bit", "2s", "1s", false },
    { "INF HOLD", "OFF", "16-bit", "INF", "300ms", false },
    { "MIX BUS", "OFF", "24-bit", "1s", "300ms", true },
    { "FINAL PRINT", "Normal", "16-bit", "INF", "1s", true },
    { "REFERENCE A", "OFF", "16-bit", "2s", "1s", false },
    { "REFERENCE B", "OFF", "16-bit", "1s", "300ms", false },
    { "MONO CHECK", "OFF", "16-bit", "1s", "100ms", false },
    { "STEREO WIDE", "OFF", "16-bit", "1s", "100ms", false },
    { "LOW END SCAN", "OFF", "16-bit", "2s", "1s", true },
    { "HEADROOM", "OFF", "16-bit", "INF", "300ms", true },
    { "CLEAN PASS", "OFF", "24-bit", "1s", "300ms", false },
    { "DITHER HI", "Normal", "24-bit", "1s", "300ms", false },
    { "SUB CHECK", "OFF", "16-bit", "2s", "1s", true },
    { "GRIT BOUNCE", "Low", "16-bit", "0.5s", "100ms", true },
    { "SESSION DEFAULT", "OFF", "16-bit", "1s", "300ms", false },
};
static_assert (std::size (kPresetRows) == VelkMorvikProcessor::kNumPresets);

constexpr VelkMorvikProcessor::Preset resolve (const PresetRow& row)
{
    using namespace qvr::params;
    return { row.name,
             indexOf (ditherMode, row.ditherMode),
             indexOf (ditherBits, row.ditherBits),
             indexOf (peakHold, row.peakHold),
             indexOf (rmsWindow, row.rmsWindow),
             row.dcRemove };
}

template <std::size_t... I>
constexpr std::array<VelkMorvikProcessor::Preset, sizeof...(I)> resolveAll (std::index_sequence<I...>)
{
    return { resolve (kPresetRows[I])... };
}

constexpr auto kPresets = resolveAll (std::make_index_sequence<std::size (kPresetRows)>());

constexpr bool everyLabelKnown()
{
    for (const auto& p : kPresets)
        if (p.ditherMode < 0 || p.ditherBits < 0 || p.peakHold < 0 || p.rmsWindow < 0)
            return false;
    return true;
}
static_assert (everyLabelKnown(), "a preset names a choice the parameter does not have");
} // namespace

const std::array<VelkMorvikProcessor::Preset, VelkMorvikProcessor::kNumPresets> VelkMorvikProcessor::presets = kPresets;

int VelkMorvikProcessor::getNumPrograms() { return kNumPresets; }
int VelkMorvikProcessor::getCurrentProgram() { return currentProgram; }

void VelkMorvikProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= kNumPresets)
        return;

    currentProgram = index;
    const auto& preset = presets[(size_t) index];
    using namespace qvr::params;
    const std::pair<Index, int> values[] = {
        { ditherMode, preset.ditherMode }, { ditherBits, preset.ditherBits }, { peakHold, preset.peakHold },
        { rmsWindow, preset.rmsWindow },   { dcRemove, preset.dcRemove ? 1 : 0 },
    };
    for (const auto& [param, value] : values)
        if (auto* p = parameters.getParameter (kParameters[param].id))
            p->setValueNotifyingHost (kParameters[param].isSwitch() ? (float) value : p->convertTo0to1 ((float) value));

    // A VST3 host changes programs through a parameter of its own, and the
    // framework's wrapper drops every notification made while it applies
    // that parameter (on whichever thread it arrives), so the host would keep
    // showing the old values. The message thread says them again shortly after.
    programAnnouncePending.store (true);
}

void VelkMorvikProcessor::timerCallback()
{
    // A renamed track: our registry entry says so too, so other instances'
    // lists show the new name. A busy registry is tried again next tick.
    if (labelToRecord.exchange (false) && server != nullptr && ! describeInRegistry (kRenameLockTimeoutMs))
        labelToRecord.store (true);

    // A switch set to an in-between value became 0 or 1; the one who set it
    // (host, remote page, a state) was told the raw value and hears the real one.
    const bool switchSnapped = dcRemoveParam != nullptr && dcRemoveParam->takeSnapNotice();
    const bool program = programAnnouncePending.exchange (false);
    for (size_t i = 0; i < qvr::params::count; ++i)
        if (program || (switchSnapped && i == qvr::params::dcRemove))
            if (auto* p = parameters.getParameter (qvr::params::kParameters[i].id))
                p->sendValueChangedMessageToListeners (p->getValue());
}

const juce::String VelkMorvikProcessor::getProgramName (int index)
{
    if (index < 0 || index >= kNumPresets)
        return {};
    return presets[(size_t) index].name;
}

void VelkMorvikProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void VelkMorvikProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("vuSpeed", vuSpeed.load(), nullptr);
    state.setProperty ("lufsAutoReset", lufsAutoReset.load(), nullptr);
    state.setProperty ("lufsTarget", (double) lufsTarget.load(), nullptr);
    // By name, so a state stays right when the table of profiles changes.
    state.setProperty ("deliveryProfile", qvr::processor::profileName (deliveryProfile.load()), nullptr);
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
    lufsTarget.exchange (targetUsable ? (float) *target : qvr::levels::kDefaultTarget);
    // A state from before the profile, or with a name we do not know (a
    // newer version's, a hand-edited one), has none: the rest still loads.
    deliveryProfile.exchange (qvr::processor::profileChoiceOf (qvr::state::wordIn (tree.getProperty ("deliveryProfile"))));

    parameters.replaceState (tree);
}

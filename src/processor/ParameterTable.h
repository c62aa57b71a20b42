#pragma once

// Every host-visible parameter, written once: its ID (hosts store it in
// sessions, so it never changes), its name, its choices with the values they
// mean, its default and the title the editor's header shows when it changes.
// The parameter layout, the audio thread's value look-ups, the presets, the
// change announcements, the remote page's fill and the editor's controls all
// walk this table. Plain constants: safe on any thread.

#include <array>
#include <cstddef>
#include <string_view>

namespace qvr::params
{
// One choice: the label hosts, the editor and the remote page show, and the
// value it stands for (a dither mode number, bits, seconds, milliseconds).
struct Option
{
    const char* label;
    double value;
};

struct Parameter
{
    const char* id;
    const char* name;
    const Option* options; // nullptr for the on/off switch
    int numOptions;
    int defaultIndex;        // the switch: 0 off, 1 on
    const char* headerTitle; // nullptr: a change shows no header title

    constexpr bool isSwitch() const { return options == nullptr; }
};

inline constexpr Option kDitherModeOptions[] { { "OFF", 0 }, { "Normal", 1 }, { "Low", 2 }, { "Auto Black", 3 } };
inline constexpr Option kDitherBitsOptions[] { { "16-bit", 16 }, { "20-bit", 20 }, { "24-bit", 24 } };
// "INF" holds for 1e9 s, longer than any session.
inline constexpr Option kPeakHoldOptions[] { { "0.5s", 0.5 }, { "1s", 1.0 }, { "2s", 2.0 }, { "INF", 1e9 } };
inline constexpr Option kRmsWindowOptions[] { { "100ms", 100 }, { "300ms", 300 }, { "1s", 1000 } };

// Positions in kParameters, which is also the order hosts list them in.
enum Index : std::size_t
{
    ditherMode,
    ditherBits,
    peakHold,
    rmsWindow,
    dcRemove,
    count
};

template <std::size_t N>
constexpr Parameter choice (const char* id, const char* name, const Option (&options)[N], int defaultIndex,
                            const char* headerTitle)
{
    return { id, name, options, (int) N, defaultIndex, headerTitle };
}

inline constexpr std::array<Parameter, count> kParameters {
    choice ("ditherMode", "Dither Mode", kDitherModeOptions, 0, "DITHER MODE"),
    choice ("ditherBits", "Dither Bits", kDitherBitsOptions, 0, "BIT DEPTH"),
    choice ("peakHold", "Peak Hold", kPeakHoldOptions, 1, "PEAK HOLD"),
    choice ("rmsWindow", "RMS Window", kRmsWindowOptions, 1, "RMS WINDOW"),
    Parameter { "dcRemove", "DC Remove", nullptr, 2, 0, nullptr },
};

// The value choice `index` of parameter `p` means; an index out of range
// reads as the default.
constexpr double valueOf (Index p, int index)
{
    const auto& param = kParameters[p];
    if (index < 0 || index >= param.numOptions)
        index = param.defaultIndex;
    return param.options[index].value;
}

// The index of the choice labelled `label`, or -1.
constexpr int indexOf (Index p, std::string_view label)
{
    const auto& param = kParameters[p];
    for (int i = 0; i < param.numOptions && param.options != nullptr; ++i)
        if (label == param.options[i].label)
            return i;
    return -1;
}
} // namespace qvr::params

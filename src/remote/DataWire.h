#pragma once

#include <string>
#include <string_view>
#include "engines/MeterConstants.h"

// The /data JSON on the wire: the values the remote service publishes, and
// the one table that gives each its key, its format and its place. No
// processor here: the owner fills a DataSnapshot, the writer walks the table.
namespace qvr::remote
{
// One reading of everything /data shows. Defaults are the "nothing measured
// yet" values, so a snapshot nobody filled reads as silence.
struct DataSnapshot
{
    float peakL = qvr::levels::kNoReading, peakR = qvr::levels::kNoReading;
    float rmsL = qvr::levels::kNoReading, rmsR = qvr::levels::kNoReading;
    float vuL = qvr::levels::kNoReading, vuR = qvr::levels::kNoReading;
    float phase = 0.0f;
    float dcL = 0.0f, dcR = 0.0f;
    float balance = 0.0f;
    int overL = 0, overR = 0;
    int vuCal = -10; // 0 VU = -10 dBFS, fixed
    float lufs = qvr::levels::kNoReading, lufsS = qvr::levels::kNoReading, lufsI = qvr::levels::kNoReading;
    float lra = 0.0f;
    float lufsMaxM = qvr::levels::kNoReading, tpMax = qvr::levels::kNoReading;
    bool lufsAuto = true;

    // Parameters: the choice text of the current value and the normalised value.
    std::string ditherModeText, ditherBitsText, peakHoldText, rmsWindowText;
    float ditherMode = 0.0f, ditherBits = 0.0f, peakHold = 0.0f, rmsWindow = 0.0f;
    float dcRemove = 0.0f;

    float target = qvr::levels::kDefaultTarget; // loudness target, LUFS

    std::string label; // the instance's name (see InstanceLabel), already cleaned

    // The delivery profile the session report checks ("ebu-r128"; empty for
    // none) and every profile that may be chosen, comma separated, in the
    // order the page offers them (after none).
    std::string profile, profiles;
};

// One member of the JSON object. Exactly one of the member pointers is set;
// `asSwitch` writes a number member as true/false ("on" when its value,
// written with `decimals` and read back, is above one half).
struct WireMember
{
    const char* key = nullptr;
    float DataSnapshot::*number = nullptr;
    int DataSnapshot::*integer = nullptr;
    bool DataSnapshot::*flag = nullptr;
    std::string DataSnapshot::*text = nullptr;
    int decimals = 0;
    float substitute = 0.0f; // written instead of a value that is not finite
    bool asSwitch = false;
};

namespace wire
{
constexpr WireMember number (const char* key, float DataSnapshot::*m, int decimals, float substitute)
{
    WireMember w;
    w.key = key;
    w.number = m;
    w.decimals = decimals;
    w.substitute = substitute;
    return w;
}
constexpr WireMember integer (const char* key, int DataSnapshot::*m)
{
    WireMember w;
    w.key = key;
    w.integer = m;
    return w;
}
constexpr WireMember flag (const char* key, bool DataSnapshot::*m)
{
    WireMember w;
    w.key = key;
    w.flag = m;
    return w;
}
constexpr WireMember text (const char* key, std::string DataSnapshot::*m)
{
    WireMember w;
    w.key = key;
    w.text = m;
    return w;
}
constexpr WireMember onOff (const char* key, float DataSnapshot::*m)
{
    WireMember w = number (key, m, 3, 0.0f);
    w.asSwitch = true;
    return w;
}
} // namespace wire

// The wire, in order. Clients read members by name, but the order and the
// digits are part of what they have seen for years: append, never reorder.
inline constexpr WireMember kDataWire[] = {
    wire::number ("peakL", &DataSnapshot::peakL, 1, qvr::levels::kNoReading),
    wire::number ("peakR", &DataSnapshot::peakR, 1, qvr::levels::kNoReading),
    wire::number ("rmsL", &DataSnapshot::rmsL, 1, qvr::levels::kNoReading),
    wire::number ("rmsR", &DataSnapshot::rmsR, 1, qvr::levels::kNoReading),
    wire::number ("vuL", &DataSnapshot::vuL, 1, qvr::levels::kNoReading),
    wire::number ("vuR", &DataSnapshot::vuR, 1, qvr::levels::kNoReading),
    wire::number ("phase", &DataSnapshot::phase, 2, 0.0f),
    wire::number ("dcL", &DataSnapshot::dcL, 3, 0.0f),
    wire::number ("dcR", &DataSnapshot::dcR, 3, 0.0f),
    wire::number ("balance", &DataSnapshot::balance, 2, 0.0f),
    wire::integer ("overL", &DataSnapshot::overL),
    wire::integer ("overR", &DataSnapshot::overR),
    wire::integer ("vuCal", &DataSnapshot::vuCal),
    wire::number ("lufs", &DataSnapshot::lufs, 1, qvr::levels::kNoReading),
    wire::number ("lufsS", &DataSnapshot::lufsS, 1, qvr::levels::kNoReading),
    wire::number ("lufsI", &DataSnapshot::lufsI, 1, qvr::levels::kNoReading),
    wire::number ("lra", &DataSnapshot::lra, 1, 0.0f),
    wire::number ("lufsMaxM", &DataSnapshot::lufsMaxM, 1, qvr::levels::kNoReading),
    wire::number ("tpMax", &DataSnapshot::tpMax, 1, qvr::levels::kNoReading),
    wire::flag ("lufsAuto", &DataSnapshot::lufsAuto),
    wire::text ("pdm", &DataSnapshot::ditherModeText),
    wire::number ("ndm", &DataSnapshot::ditherMode, 3, 0.0f),
    wire::text ("pdb", &DataSnapshot::ditherBitsText),
    wire::number ("ndb", &DataSnapshot::ditherBits, 3, 0.0f),
    wire::text ("pph", &DataSnapshot::peakHoldText),
    wire::number ("nph", &DataSnapshot::peakHold, 3, 0.0f),
    wire::text ("prw", &DataSnapshot::rmsWindowText),
    wire::number ("nrw", &DataSnapshot::rmsWindow, 3, 0.0f),
    wire::onOff ("dcOn", &DataSnapshot::dcRemove),
    wire::number ("target", &DataSnapshot::target, 1, qvr::levels::kDefaultTarget),
    wire::text ("label", &DataSnapshot::label),
    wire::text ("profile", &DataSnapshot::profile),
    wire::text ("profiles", &DataSnapshot::profiles),
};

// `text` as a JSON string, quotes included: quotation marks and backslashes
// escaped, control characters as \u escapes. `text` must be valid UTF-8.
void appendJsonString (std::string& out, std::string_view text);

// The data JSON: one line, the table's members in order, no white space.
std::string buildDataJson (const DataSnapshot& s);
} // namespace qvr::remote

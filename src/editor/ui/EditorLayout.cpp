#include "editor/ui/EditorLayout.h"

#include <cmath>

namespace qvr::shell
{
namespace
{
// Nearest integer, ties to even: the layout's rounding everywhere.
int N (double x) { return (int) std::nearbyint (x); }

constexpr int kProfileRowHeight = 24;
constexpr int kProfileCaptionWidth = 70;
constexpr int kResizeCorner = 20; // the host window's resize grip, bottom right, and a little air

constexpr const char* kLabSlotTitles[kNumLabSlots] = { "VU L", "VU R", "RMS", "LUFS SHORT-TERM", "PHASE", "RTA" };

// Legend of the letters below, all in units of the unscaled window:
//   W, H   window width and height
//   s      horizontal scale of the lower band (1 at the default width)
//   c      history height; the lower band starts 11 below it (c + 47)
//   b      lower band height; m the lab cards' height, y their top
//   p      peak panel width; g the gap between cards; q the phase card width
//   xp     phase card x; x0 and R the start and width of the rest of the row
//   n, l   RMS and loudness card widths; v each VU card's width (r only sizes v)
//   E, F   status panel origin; w a choice box's width, k the gap between columns
void placeLabRow (EditorLayout& L, int W, double s, int bandTop, int b, const std::array<bool, kNumLabSlots>& present)
{
    const int statusWidth = N (220 * s);
    const int p = N (108 * s);
    const int g = N (8 * s);
    const int q = N (140 * s);
    const int m = std::min (N (196 * s), b);
    const int y = bandTop + (b - m) / 2;
    const int xp = W - p - 246 - g - q;
    const int x0 = statusWidth + g + 10;
    const int R = xp - statusWidth - 2 * g - 10;
    const int n = N (0.16 * R);
    const int l = N (0.21 * R);
    const int r = N (0.15 * R);
    const int v = std::max ((R - r - n - l - 4 * g) / 2, 60);

    int x = x0;
    int remaining = R;
    auto place = [&] (LabSlot slot, int wanted) {
        if (! present[(size_t) slot])
            return;
        const int width = std::max (0, std::min (remaining, wanted));
        L.labSlots[(size_t) slot] = { x, y, width, m };
        x += width;
        remaining -= width;
        const int gap = std::max (0, std::min (remaining, g));
        x += gap;
        remaining -= gap;
    };
    place (vuLSlot, v);
    place (vuRSlot, v);
    place (rmsSlot, n);
    place (lufsSlot, l);
    if (present[rtaSlot])
        L.labSlots[rtaSlot] = { x, y, std::max (0, remaining), m };
    if (present[phaseSlot])
        L.labSlots[phaseSlot] = { xp, y, q, m };
}

} // namespace

StatusLayout layStatus (juce::Rectangle<int> area, double s)
{
    StatusLayout S;
    const int E = area.getX();
    const int F = area.getY();
    const int width = area.getWidth();
    const int w = N (96 * s);
    const int k = N (12 * s);

    // The two toggles always take the bottom strips.
    S.faceZone = { E, area.getBottom() - 46, width, 20 };
    S.vuSpeedZone = { E, area.getBottom() - 20, width, 20 };

    if (area.getHeight() >= kRoomyStatusHeight)
    {
        const int secondColumn = N (108 * s);
        S.ditherModeBox = { E, F + 18, w, 24 };
        S.bitDepthBox = { E, F + 66, w, 24 };
        S.peakHoldBox = { E + k + w, F + 18, w, 24 };
        S.rmsWindowBox = { E + k + w, F + 66, w, 24 };
        S.resetOversButton = { E + k + w, F + 114, 70, 24 };
        S.meterSpeedSlider = { E, F + 156, width, 20 };
        S.meterSpeedReadout = { E, F + 179, width, 20 };

        // Captions are left-aligned; their boxes stop at the next column.
        const int secondWidth = std::min (110, width - secondColumn);
        S.ditherCaption = { E, F, w, 16 };
        S.meteringCaption = { E + secondColumn, F, secondWidth, 16 };
        S.bitsCaption = { E, F + 48, w, 16 };
        S.rmsWindowCaption = { E + secondColumn, F + 48, secondWidth, 16 };
        S.meterSpeedCaption = { E, F + 140, std::min (240, width), 14 };
        return S;
    }

    // Short windows: tighter rows, the over reset beside the speed caption
    // and the readout beside the slider, so every control stays in view
    // above the toggles.
    const int x2 = E + k + w;
    const int reset = std::min (70, width / 2);
    const int readout = std::min (56, width / 3);
    S.ditherCaption = { E, F, w, 14 };
    S.meteringCaption = { x2, F, w, 14 };
    S.ditherModeBox = { E, F + 15, w, 22 };
    S.peakHoldBox = { x2, F + 15, w, 22 };
    S.bitsCaption = { E, F + 40, w, 14 };
    S.rmsWindowCaption = { x2, F + 40, w, 14 };
    S.bitDepthBox = { E, F + 55, w, 22 };
    S.rmsWindowBox = { x2, F + 55, w, 22 };
    S.meterSpeedCaption = { E, F + 80, width - reset - 4, 20 };
    S.resetOversButton = { E + width - reset, F + 80, reset, 20 };
    S.meterSpeedSlider = { E, F + 103, width - readout - 4, 20 };
    S.meterSpeedReadout = { E + width - readout, F + 103, readout, 20 };
    return S;
}

const char* labSlotTitle (LabSlot slot)
{
    return slot >= 0 && slot < kNumLabSlots ? kLabSlotTitles[slot] : "";
}

namespace frame
{
double scale (int width) { return (width - kColumnRule) / (double) kDesignWidth; }
int historyHeight (int height) { return (int) ((height - kHeaderHeight) * kHistoryShare); }
} // namespace frame

EditorLayout computeLayout (int W, int H, std::array<bool, kNumLabSlots> present)
{
    using namespace frame;
    EditorLayout L;
    const double s = scale (W);
    const int c = historyHeight (H);
    L.historyHeight = c;
    L.columnRuleX = W - kColumnRule;
    L.historyArea = { 0, kHeaderHeight + 1, W - kColumnRule, c };
    L.loudnessArea = { W - kColumnRule + 1, kHeaderHeight + 1, kColumnRule - 1, H - kHeaderHeight - 1 };

    const int bandTop = c + 47;
    const int b = H - c - 57;
    L.statusArea = { 10, bandTop, N (220 * s), b };
    const int p = N (108 * s);
    L.peakArea = { W - p - 246, bandTop, p, b };

    placeLabRow (L, W, s, bandTop, b, present);
    L.status = layStatus (L.statusArea, s);

    // The loudness panel's rows end well above the window's bottom at every
    // height the editor allows (52 units are left at 500 high), so the
    // profile row sits at the bottom, above the window's resize corner.
    const int profileTop = H - kResizeCorner - kProfileRowHeight;
    const int columnX = L.loudnessArea.getX() + 8;
    const int columnWidth = L.loudnessArea.getWidth() - 16;
    L.profileCaption = { columnX, profileTop, kProfileCaptionWidth, kProfileRowHeight };
    L.profileBox = { columnX + kProfileCaptionWidth, profileTop, columnWidth - kProfileCaptionWidth, kProfileRowHeight };

    L.qrButton = { W - 294, 6, 46, 24 };
    // The header message ends left of the QR button, which stays in sight
    // and clickable while a change is announced.
    constexpr int kHudWidth = 280;
    L.headerHud = { L.qrButton.getX() - 8 - kHudWidth, 3, kHudWidth, 30 };
    return L;
}
} // namespace qvr::shell

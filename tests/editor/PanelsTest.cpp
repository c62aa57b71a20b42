// The panel painters on their own: the peak meters' hold marker and the one
// mark every panel writes for "nothing measured".
#include "editor/lab/LabNumberMeter.h"
#include "editor/lab/LabPhaseMeter.h"
#include "editor/lab/LabVuMeter.h"
#include "editor/ui/LoudnessPanel.h"
#include "editor/ui/PanelText.h"
#include "editor/ui/PeakPanel.h"

#include <gtest/gtest.h>

namespace
{
// White marker rows in a meter column, top to bottom.
std::vector<int> markerRows (const juce::Image& img)
{
    // Only exact white in the centre column counts, so segment colours never pass as the marker.
    std::vector<int> rows;
    for (int y = 0; y < img.getHeight(); ++y)
        if (img.getPixelAt (img.getWidth() / 2, y) == juce::Colours::white)
            rows.push_back (y);
    return rows;
}

TEST (PeakMeter, HoldMarkerSitsOnTheSegmentOfTheHeldLevelUpToFullScale)
{
    struct Case { float held; int segment; }; // segment -1: no marker

    // Segments are numbered 0 to 29 from the bottom; every held level at or over 0 dB maps to the
    // top segment 29, and levels of -59 and lower draw no marker.
    const Case cases[] = {
        { -30.0f, 15 }, { -11.0f, 24 }, { -1.0f, 29 }, { 0.0f, 29 }, { 2.5f, 29 }, // at and over full scale: the top
        { -58.0f, 1 },  { -59.0f, -1 }, { -100.0f, -1 },
    };
    // The left meter at the default window size and at the smallest.
    for (const auto& [w, h] : { std::pair { 39, 198 }, std::pair { 25, 114 } })
        for (const auto& c : cases)
        {
            juce::Image img (juce::Image::ARGB, w, h, true);
            {
                juce::Graphics g (img);
                qvr::shell::drawLEDMeter (g, { 0, 0, w, h }, -100.0f, c.held, true);
            }
            const auto rows = markerRows (img);
            if (c.segment < 0)
            {
                EXPECT_TRUE (rows.empty()) << "held " << c.held;
                continue;
            }
            ASSERT_FALSE (rows.empty()) << "held " << c.held << " at height " << h;
            const float pitch = (float) h / 30.0f;
            // At height 198 the pitch is 6.6, so a hold on segment 15 should start near row 14 ×
            // 6.6 + 1 = 93.4.
            const float top = (float) (29 - c.segment) * pitch + 1.0f;
            EXPECT_NEAR ((float) rows.front(), top, 1.0f) << "held " << c.held << " at height " << h;
            // At most two marker rows are allowed, one 2-unit bar, so a marker spread over several
            // segments fails.
            EXPECT_LE (rows.size(), 2u) << "one 2-unit bar";
        }
}

TEST (NoReading, EveryPanelWritesTheSameMark)
{
    std::atomic<float> none { -100.0f }, range { 0.0f };
    qvr::meters::LabNumberMeter loudness ("LUFS SHORT-TERM", "BS.1770-4", &none, 1);
    loudness.label1 = "INTEGRATED";
    loudness.source1 = &none;
    loudness.label2 = "LRA";
    loudness.source2 = &range;
    // With secondNeedsFirst set and no integrated value, the range line must show the no-reading
    // mark even though range holds 0.
    loudness.secondNeedsFirst = true;

    const std::pair<const char*, juce::String> texts[] = {
        { "number card", qvr::meters::LabNumberMeter::numberText (-100.0f, 2) },
        { "VU readout in silence", qvr::meters::LabVuMeter::readoutText (-170.0f) },
        { "VU readout without a channel", qvr::meters::LabVuMeter::readoutText (-60.0f) },
        { "loudness column", qvr::shell::loudnessReading (-100.0f) },
        { "peak readout", qvr::shell::peakReading (-100.0f) },
        { "correlation in silence", qvr::meters::LabPhaseMeter::correlationText (0.0f, false) },
        { "range beside no integrated value", loudness.companionLines (400.0f)[0].fromLastOccurrenceOf ("LRA ", false, false) },
    };
    for (const auto& [what, text] : texts)
        EXPECT_TRUE (text.startsWith (qvr::shell::kNoReading)) << what << ": " << text;
}
} // namespace

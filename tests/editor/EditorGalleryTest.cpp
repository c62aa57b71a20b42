// The whole editor at both window sizes and both VU faces, at four moments
// of the demo program played through the processor: before any audio, the
// quiet intro, the loud part with overs and the out-of-phase passage. The
// pictures land in build/editor-gallery/ to be looked at; the probes check
// what each moment must show.
#include "EditorFixture.h"
#include "common/DemoProgram.h"

namespace
{
constexpr double kProgramSeconds = 64.0;

struct Moment
{
    const char* name;
    double seconds; // where the program stops, the last of it played frame by frame
    std::function<void (const VelkMorvikProcessor&, const VelkMorvikEditor&, const juce::Image&)> check;
};

// Pixels in `area` that are bright and clearly red, or clearly green.
int count (const juce::Image& img, juce::Rectangle<int> area, bool red)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = img.getPixelAt (x, y);
            n += red ? (c.getRed() > 150 && c.getRed() > 2 * c.getGreen()) : (c.getGreen() > 150 && c.getGreen() > 2 * c.getRed());
        }
    return n;
}

juce::Rectangle<int> correlationPanel (const VelkMorvikEditor& e)
{
    const auto card = e.layout.labSlots[qvr::shell::phaseSlot];
    return card.withTrimmedLeft (card.getWidth() / 2);
}

const Moment kMoments[] = {
    { "silence", 0.0,
      [] (const VelkMorvikProcessor& p, const VelkMorvikEditor& e, const juce::Image& img) {
          EXPECT_EQ (p.historyCount.load(), 0);
          EXPECT_EQ (count (img, e.peakArea, true), 0) << "no over";
      } },
    { "quiet", 8.0,
      [] (const VelkMorvikProcessor& p, const VelkMorvikEditor& e, const juce::Image& img) {
          EXPECT_LT (p.lufsS.load(), -23.0f);
          EXPECT_EQ (p.overL.load(), 0);
          EXPECT_GT (count (img, e.layout.historyArea, false), 500) << "the history has traces";
      } },
    { "loud", 36.0,
      [] (const VelkMorvikProcessor& p, const VelkMorvikEditor& e, const juce::Image& img) {
          EXPECT_GT (p.overL.load(), 0);
          EXPECT_GT (count (img, e.peakArea.withTop (e.peakArea.getBottom() - 24), true), 10) << "the over counters read red";
      } },
    { "out-of-phase", 53.0,
      [] (const VelkMorvikProcessor& p, const VelkMorvikEditor& e, const juce::Image& img) {
          EXPECT_LT (p.phaseFeed.correlation.load(), -0.9f);
          EXPECT_GT (count (img, correlationPanel (e), true), 20) << "the correlation reads in warn";
      } },
};

struct Look
{
    int width, height;
    int face; // 0 MD, 1 traditional
};
const Look kLooks[] = { { 1436, 700, 0 }, { 1436, 700, 1 }, { 1136, 500, 0 }, { 1136, 500, 1 } };

class EditorGallery : public editor_testing::EditorFixture, public ::testing::WithParamInterface<Moment>
{
protected:
    // Plays on at the screen's pace, a tick and a paint per frame, so trails,
    // holds and smoothing look as on screen.
    juce::Image playFrames (const varnolt::demo::StereoProgram& program, int& position, int frames, const Look& look)
    {
        const int perFrame = (int) (host.sampleRate / 60.0);
        juce::Image image;
        for (int f = 0; f < frames; ++f)
        {
            const int n = std::min (perFrame, program.size() - position);
            if (n > 0)
            {
                juce::AudioBuffer<float> block (2, n);
                block.copyFrom (0, 0, program.left.data() + position, n);
                block.copyFrom (1, 0, program.right.data() + position, n);
                host.process (block);
                position += n;
            }
            ticks (1);
            image = render (look.width, look.height);
        }
        return image;
    }
};

TEST_P (EditorGallery, BothSizesAndFaces)
{
    const auto& moment = GetParam();
    const auto program = varnolt::demo::makeDemoProgram (host.sampleRate, kProgramSeconds);
    const auto dir = editor_testing::renderDir().getChildFile ("editor-gallery");
    ASSERT_TRUE (dir.createDirectory());

    // Up to a second (less the frames played below) before the moment.
    const int end = (int) (moment.seconds * host.sampleRate);
    int position = std::max (0, end - (int) host.sampleRate);
    if (position > 0)
    {
        juce::AudioBuffer<float> audio (2, position);
        audio.copyFrom (0, 0, program.left.data(), position);
        audio.copyFrom (1, 0, program.right.data(), position);
        host.process (audio);
    }
    editor_testing::pumpMessages();
    ticks (VelkMorvikEditor::kTipTicks + 1);

    const varnolt::demo::StereoProgram nothing;
    const auto& source = moment.seconds > 0.0 ? program : nothing;
    for (const auto& look : kLooks)
    {
        host->vuFace = look.face;
        const auto image = playFrames (source, position, 15, look);
        const auto name = juce::String (moment.name) + "-" + juce::String (look.width) + "x" + juce::String (look.height) + "-"
                        + (look.face == 1 ? "traditional" : "md") + ".png";
        editor_testing::writePng (image, dir.getChildFile (name));
        SCOPED_TRACE (name.toStdString());
        moment.check (*host, *editor, image);
    }
}

INSTANTIATE_TEST_SUITE_P (Moments, EditorGallery, ::testing::ValuesIn (kMoments), [] (const auto& named) {
    return juce::String (named.param.name).removeCharacters ("-").toStdString();
});
} // namespace

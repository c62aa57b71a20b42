// varnolt check on the built bundle, varnolt screenshot, and the address
// varnolt demo gives for the phone.
#include "cli/CliRunner.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <regex>

using namespace cli_support;

namespace
{
juce::var findCheck (const juce::var& report, const juce::String& name)
{
    if (auto* checks = report["checks"].getArray())
        for (const auto& c : *checks)
            if (c["name"].toString() == name)
                return c;
    return {};
}

// The saved state is being built alongside; until it saves anything the
// round trip cannot pass, and the check says so.
bool processorSavesState()
{
    testing_support::Host host;
    juce::MemoryBlock state;
    host->getStateInformation (state);
    return state.getSize() > 0;
}
} // namespace

TEST (CliCheck, BuiltBundlePasses)
{
    const auto r = run ({ "check" });
    const auto report = juce::JSON::parse (r.out);
    ASSERT_TRUE (report.isObject()) << r.out << r.err;

    EXPECT_EQ (report["plugin"]["name"].toString(), "Varnolt");
    EXPECT_EQ (report["plugin"]["programs"].getArray()->size(), 36);
    for (auto name : { "audio", "programCount", "programRecall" })
    {
        const auto check = findCheck (report, name);
        ASSERT_TRUE (check.isObject()) << name;
        EXPECT_TRUE ((bool) check["ok"]) << name << ": " << check["detail"].toString();
        EXPECT_FALSE ((bool) check["skipped"]) << name;
    }
    // Without a display the editor cannot open: that check is skipped, and
    // says so, where it used to read as passed.
    const auto editor = findCheck (report, "editor");
    ASSERT_TRUE (editor.isObject());
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == '\0')
    {
        EXPECT_TRUE (editor["ok"].isVoid()) << juce::JSON::toString (editor);
        EXPECT_TRUE ((bool) editor["skipped"]);
        EXPECT_EQ (report["skipped"][0].toString(), "editor");
        EXPECT_TRUE (r.err.contains ("varnolt: check: skipped editor (no display)")) << r.err;
    }
    else
        EXPECT_TRUE ((bool) editor["ok"]) << editor["detail"].toString();

    const auto state = findCheck (report, "stateRoundTrip");
    ASSERT_TRUE (state.isObject());
    if (! processorSavesState())
    {
        EXPECT_FALSE ((bool) report["ok"]);
        EXPECT_TRUE (r.err.contains ("stateRoundTrip")) << r.err;
        GTEST_SKIP() << "the processor saves no state yet: " << state["detail"].toString();
    }
    EXPECT_TRUE ((bool) state["ok"]) << state["detail"].toString();
    EXPECT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE ((bool) report["ok"]);
}

TEST (CliCheck, EditorOpensOnADisplay)
{
    if (! juce::File ("/usr/bin/xvfb-run").existsAsFile())
        GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps)";

    const auto r = run ({ "check" }, "varnolt", { "/usr/bin/xvfb-run", "-a" });
    const auto editor = findCheck (juce::JSON::parse (r.out), "editor");
    ASSERT_TRUE (editor.isObject()) << r.out << r.err;
    EXPECT_TRUE ((bool) editor["ok"]) << editor["detail"].toString();
    EXPECT_TRUE (editor["detail"].toString().startsWith ("opened in a window")) << editor["detail"].toString();
}

TEST (CliCheck, MissingBundleFailsWithTheReason)
{
    TempDir tmp;
    const auto bundle = tmp["Nothing.vst3"].getFullPathName();
    const auto r = run ({ "check", bundle });
    EXPECT_EQ (r.exitCode, 1);
    ASSERT_EQ (r.errLines().size(), 1) << r.err;
    EXPECT_TRUE (r.err.contains ("no plug-in bundle at " + bundle)) << r.err;
}

TEST (CliScreenshot, WritesThePaintedEditorAtTheAskedSize)
{
    // Without a size the picture has the editor's own.
    juce::Rectangle<int> ownSize;
    {
        testing_support::Host host;
        std::unique_ptr<juce::AudioProcessorEditor> editor (host->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ownSize = editor->getLocalBounds();
    }

    TempDir tmp;
    const struct { juce::StringArray extra; int width, height; } cases[] = {
        { {}, ownSize.getWidth(), ownSize.getHeight() },
        { { "--width", "1200", "--height", "600", "--face", "traditional" }, 1200, 600 },
    };
    for (const auto& c : cases)
    {
        const auto png = tmp["shot.png"];
        png.deleteFile();
        juce::StringArray args { "screenshot", png.getFullPathName() };
        args.addArray (c.extra);
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_TRUE (r.err.isEmpty()) << r.err;

        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);

        // Something was drawn: the picture is not one flat colour.
        const auto corner = image.getPixelAt (0, 0);
        bool varied = false;
        for (int y = 0; y < image.getHeight() && ! varied; y += 2)
            for (int x = 0; x < image.getWidth() && ! varied; x += 2)
                varied = image.getPixelAt (x, y) != corner;
        EXPECT_TRUE (varied);
    }
}

// --at with a file pictures that moment of it: the same picture as the
// file cut there, not its end (here silence after a loud part).
TEST (CliScreenshot, FileAtAMoment)
{
    TempDir tmp;
    constexpr double rate = 48000.0;
    const auto loudThenSilent = [] (int, int i) { return i < 3 * 48000 ? sine (1000.0, rate, i, -6.0) : 0.0f; };
    writeWav (tmp["whole.wav"], rate, 2, 6 * (int) rate, loudThenSilent);
    writeWav (tmp["cut.wav"], rate, 2, (int) (2.5 * rate), loudThenSilent);

    const auto shoot = [&] (const juce::String& name, juce::StringArray extra) {
        const auto png = tmp[name + ".png"];
        juce::StringArray args { "screenshot", png.getFullPathName(), "--width", "700", "--height", "350" };
        args.addArray (extra);
        const auto r = run (args);
        EXPECT_EQ (r.exitCode, 0) << r.err;
        return juce::ImageFileFormat::loadFrom (png);
    };
    const auto differing = [] (const juce::Image& a, const juce::Image& b) {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return (double) count / (a.getWidth() * a.getHeight());
    };
    const auto atMoment = shoot ("at", { "--file", tmp["whole.wav"].getFullPathName(), "--at", "2.5" });
    const auto cut = shoot ("cut", { "--file", tmp["cut.wav"].getFullPathName() });
    const auto end = shoot ("end", { "--file", tmp["whole.wav"].getFullPathName() });
    ASSERT_TRUE (atMoment.isValid() && cut.isValid() && end.isValid());
    EXPECT_LT (differing (atMoment, cut), 0.01);
    EXPECT_GT (differing (atMoment, end), 0.02);

    const auto past =
        run ({ "screenshot", tmp["past.png"].getFullPathName(), "--file", tmp["cut.wav"].getFullPathName(), "--at", "4" });
    EXPECT_EQ (past.exitCode, 1);
    EXPECT_TRUE (past.err.contains ("past the end")) << past.err;
}

TEST (CliDemo, PrintsThePageAddressWithItsPairingKey)
{
    const auto r = cli_support::run ({ "demo", "--seconds", "1" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const std::regex line (R"(Remote meter page: http://[0-9a-z.]+:[0-9]+/#k=[A-Za-z0-9_-]{22}\n)");
    EXPECT_TRUE (std::regex_search (r.out.toStdString(), line)) << r.out.substring (0, 200);
}

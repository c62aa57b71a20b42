// The phone link drawn in the terminal must scan back to the address.
#include "cli/CliRunner.h"
#include "varnolt/Terminal.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

using namespace cli_support;

namespace
{
// Turns the half-block text back into pixels: ink is a light module, a
// space a dark one; each character is one module wide and two high.
juce::Image imageOf (const juce::StringArray& lines, int scale)
{
    const int columns = lines[0].length();
    juce::Image image (juce::Image::RGB, columns * scale, lines.size() * 2 * scale, true);
    juce::Graphics g (image);
    for (int row = 0; row < lines.size(); ++row)
    {
        EXPECT_EQ (lines[row].length(), columns) << "ragged line " << row;
        for (int col = 0; col < columns; ++col)
        {
            const auto c = lines[row][col];
            const bool top = c == 0x2588 || c == 0x2580, bottom = c == 0x2588 || c == 0x2584;
            EXPECT_TRUE (top || bottom || c == ' ') << "unexpected character " << (int) c;
            g.setColour (top ? juce::Colours::white : juce::Colours::black);
            g.fillRect (col * scale, row * 2 * scale, scale, scale);
            g.setColour (bottom ? juce::Colours::white : juce::Colours::black);
            g.fillRect (col * scale, (row * 2 + 1) * scale, scale, scale);
        }
    }
    return image;
}
} // namespace

TEST (CliTerminalQr, DrawnCodeScansBackToTheAddress)
{
    if (! juce::File ("/usr/bin/zbarimg").existsAsFile())
        GTEST_SKIP() << "zbarimg is not installed (scripts/install-deps)";

    TempDir tmp;
    // Plain addresses and the longest an instance prints: a fifteen-digit
    // address with its pairing key.
    for (auto address :
         { "http://192.168.1.20:9881", "http://10.0.0.7:9512", "http://192.168.100.200:9999/#k=Qm9vdHN0cmFwS2V5MTIzNA" })
    {
        const auto lines = varnolt::cli::qrLines (address, false);
        ASSERT_FALSE (lines.isEmpty());

        // Colour mode wraps the same modules in escape codes only.
        const auto coloured = varnolt::cli::qrLines (address, true);
        ASSERT_EQ (coloured.size(), lines.size());
        EXPECT_EQ (coloured[0], "\x1b[97;40m" + lines[0] + "\x1b[0m");

        const auto png = tmp["qr.png"];
        png.deleteFile();
        {
            juce::FileOutputStream out (png);
            juce::PNGImageFormat().writeImageToStream (imageOf (lines, 6), out);
        }
        juce::ChildProcess zbar;
        ASSERT_TRUE (zbar.start (juce::StringArray { "/usr/bin/zbarimg", "--raw", "-q", png.getFullPathName() }, juce::ChildProcess::wantStdOut));
        EXPECT_EQ (zbar.readAllProcessOutput().trim(), juce::String (address));
    }
}

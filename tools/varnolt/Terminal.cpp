#include "Terminal.h"

#include "Commands.h"

#include <qrcodegen/qrcodegen.hpp>

#include <unistd.h>

namespace varnolt::cli
{
bool isTerminal (std::FILE* stream)
{
    return ::isatty (::fileno (stream)) != 0;
}

juce::String progressBar (double fraction, int width)
{
    const int filled = juce::jlimit (0, width, (int) std::floor (juce::jlimit (0.0, 1.0, fraction) * width + 0.5));
    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", width - filled) + "]";
}

juce::String clockTime (double seconds)
{
    seconds = juce::jmax (0.0, seconds);
    const int minutes = (int) (seconds / 60.0);
    char text[32];
    std::snprintf (text, sizeof (text), "%d:%04.1f", minutes, seconds - 60.0 * minutes);
    return text;
}

juce::StringArray qrLines (const juce::String& text, bool colour)
{
    juce::StringArray lines;
    try
    {
        const auto qr = qrcodegen::QrCode::encodeText (text.toRawUTF8(), qrcodegen::QrCode::Ecc::MEDIUM);
        constexpr int quiet = 2;
        const int size = qr.getSize();
        // Light modules are drawn as ink: on the usual dark terminal the code
        // then reads dark-on-light, as scanners expect.
        auto light = [&] (int x, int y)
        {
            if (x < 0 || y < 0 || x >= size || y >= size)
                return true;
            return ! qr.getModule (x, y);
        };
        for (int y = -quiet; y < size + quiet; y += 2)
        {
            juce::String line;
            if (colour)
                line << "\x1b[97;40m";
            for (int x = -quiet; x < size + quiet; ++x)
            {
                const bool top = light (x, y), bottom = light (x, y + 1);
                line << (top && bottom ? juce::String (juce::CharPointer_UTF8 ("\xe2\x96\x88"))
                         : top         ? juce::String (juce::CharPointer_UTF8 ("\xe2\x96\x80"))
                         : bottom      ? juce::String (juce::CharPointer_UTF8 ("\xe2\x96\x84"))
                                       : juce::String (" "));
            }
            if (colour)
                line << "\x1b[0m";
            lines.add (line);
        }
    }
    catch (const std::exception&)
    {
        lines.clear();
    }
    return lines;
}

void printError (const juce::String& message)
{
    std::fprintf (stderr, "varnolt: %s\n", message.toRawUTF8());
}

int usageError (const char* command, const juce::String& message)
{
    printError (juce::String (command) + ": " + message);
    return kUsageError;
}
} // namespace varnolt::cli

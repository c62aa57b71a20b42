#include "ui/Palette.h"

namespace qvr::shell
{
namespace
{
Palette makePalette (const char* name, juce::uint32 accentArgb)
{
    static const juce::Colour kBg { 0xff050806 };
    static const juce::Colour kPanel { 0xff0d130f };
    static const juce::Colour kText { 0xffe9f2ec };
    static const juce::Colour kTextDim { 0xff6b7a71 };
    static const juce::Colour kWarn { 0xffff4d4d };

    const juce::Colour accent (accentArgb);
    return { kBg, kPanel, accent.withAlpha (0.35f), accent, accent.withAlpha (0.45f), kText, kTextDim, kWarn, name };
}
} // namespace

const std::array<Palette, 10>& palettes()
{
    static const std::array<Palette, 10> table {
        makePalette ("Green", 0xff00ff41),  makePalette ("Gold", 0xffd9b64a), makePalette ("Cyan", 0xff33e6ff),
        makePalette ("Amber", 0xffffb000),  makePalette ("Red", 0xffff3b3b),  makePalette ("White", 0xfff4f4f2),
        makePalette ("Violet", 0xffb266ff), makePalette ("Blue", 0xff3d8bff), makePalette ("Ice", 0xffcdf3ff),
        makePalette ("Pink", 0xffff5fa8),
    };
    return table;
}

juce::String chooseMonoTypeface (const juce::StringArray& installed, const juce::String& systemMono)
{
    // Exact, case-sensitive names: a near miss would give a different face.
    if (installed.contains ("IBM Plex Mono", false))
        return "IBM Plex Mono";
    if (installed.contains ("Menlo", false))
        return "Menlo";
    return systemMono;
}

juce::String monoTypefaceName()
{
    static const juce::String name =
        chooseMonoTypeface (juce::Font::findAllTypefaceNames(), juce::Font::getDefaultMonospacedFontName());
    return name;
}

juce::Font mono (float height, bool bold)
{
    return juce::Font (monoTypefaceName(), height, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace qvr::shell

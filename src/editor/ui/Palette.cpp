/*
 * Builds the ten lab-card palettes, each from one accent colour laid over the house dark scheme,
 * and chooses the monospaced face that mono uses. Both are function-local statics, made on the
 * first call and kept afterwards.
 */
#include "editor/ui/Palette.h"

#include "editor/ui/HouseColours.h"

namespace qvr::shell
{
namespace
{
Palette makePalette (const char* name, juce::uint32 accentArgb)
{
    using namespace house;
    const juce::Colour accent (accentArgb);
    // The dim and glow accents are the same colour at 35% and 45% opacity.
    return { kBackground, kPanel, accent.withAlpha (0.35f), accent, accent.withAlpha (0.45f), kText, kTextDim, kWarn, name };
}
} // namespace

const std::array<Palette, 10>& palettes()
{
    static const std::array<Palette, 10> table {
        makePalette ("Green", house::kGreen.getARGB()),  makePalette ("Gold", 0xffd9b64a), makePalette ("Cyan", 0xff33e6ff),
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
    // The installed faces are looked up only on the first call.
    static const juce::String name =
        chooseMonoTypeface (juce::Font::findAllTypefaceNames(), juce::Font::getDefaultMonospacedFontName());
    return name;
}

juce::Font mono (float height, bool bold)
{
    return juce::Font (monoTypefaceName(), height, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace qvr::shell

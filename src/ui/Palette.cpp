#include "ui/Palette.h"

namespace qvr::shell
{
const std::array<Palette, 10>& palettes()
{
    static const std::array<Palette, 10> table = [] {
        const juce::Colour kBg (0xff050806);
        const juce::Colour kPanel (0xff0d130f);
        const juce::Colour kText (0xffe9f2ec);
        const juce::Colour kTextDim (0xff6b7a71);
        const juce::Colour kWarn (0xffff4d4d);

        const auto make = [&] (const char* name, juce::uint32 accent) {
            const juce::Colour a (accent);
            return Palette { kBg, kPanel, a.withAlpha (0.35f), a, a.withAlpha (0.45f), kText, kTextDim, kWarn, name };
        };

        return std::array<Palette, 10> { make ("Green", 0xff00ff41),  make ("Gold", 0xffd9b64a),
                                          make ("Cyan", 0xff33e6ff),   make ("Amber", 0xffffb000),
                                          make ("Red", 0xffff3b3b),    make ("White", 0xfff4f4f2),
                                          make ("Violet", 0xffb266ff), make ("Blue", 0xff3d8bff),
                                          make ("Ice", 0xffcdf3ff),    make ("Pink", 0xffff5fa8) };
    }();
    return table;
}

const juce::String& monoTypefaceName()
{
    static const juce::String name = [] {
        const auto installed = juce::Font::findAllTypefaceNames();
        if (installed.contains ("IBM Plex Mono", false))
            return juce::String ("IBM Plex Mono");
        if (installed.contains ("Menlo", false))
            return juce::String ("Menlo");
        return juce::Font::getDefaultMonospacedFontName();
    }();
    return name;
}

juce::Font mono (float height, bool bold)
{
    return juce::Font (monoTypefaceName(), height, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace qvr::shell

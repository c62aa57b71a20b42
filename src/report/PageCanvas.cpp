// The page's canvas: cairo drawing with the typefaces shipped in the program.
#include "report/PlotParts.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cmath>
#include <mutex>

// The DejaVu faces (Debian's fonts-dejavu-core, free licence: see the
// README), built into the program so that a page never depends on the fonts
// a machine happens to have. VARNOLT_FONT_DIR is set by the build.
#define VARNOLT_EMBED(symbol, file)                                                                                              \
    __asm__(".section .rodata\n.balign 16\n.global " #symbol "\n.hidden " #symbol "\n" #symbol ":\n.incbin \"" VARNOLT_FONT_DIR  \
            "/" file "\"\n.global " #symbol "_end\n.hidden " #symbol "_end\n" #symbol "_end:\n.previous\n");                     \
    extern "C" const unsigned char symbol[];                                                                                     \
    extern "C" const unsigned char symbol##_end[];

// Each use puts the named file's bytes into read-only data between `symbol` and `symbol_end`, so a
// face's byte length is the difference of the two addresses. These four uses are in the same order
// as the Face enum and as files[] in faces().
VARNOLT_EMBED (varnolt_font_sans, "DejaVuSans.ttf")
VARNOLT_EMBED (varnolt_font_sans_bold, "DejaVuSans-Bold.ttf")
VARNOLT_EMBED (varnolt_font_mono, "DejaVuSansMono.ttf")
VARNOLT_EMBED (varnolt_font_mono_bold, "DejaVuSansMono-Bold.ttf")

namespace qvr::report
{
namespace parts
{
namespace
{
// The FreeType library and one cairo face per Face value. A slot stays null when its face could
// not be made.
struct Faces
{
    FT_Library library = nullptr;
    // Indexed by (size_t) Face, so the order must match the enum: sans, sansBold, mono, monoBold.
    std::array<cairo_font_face_t*, 4> faces {};
};

// Made once and kept for the process's life: cairo keeps the FreeType faces
// it was given, and a plug-in may be asked for a page until it is unloaded.
const Faces& faces()
{
    // A function-local static is initialised once, even when several threads reach it together, so
    // prepareFonts and a first drawing on different threads share one set of faces.
    static const Faces made = [] {
        Faces f;
        // When FreeType cannot start, every slot stays null and font() sets only the size, leaving
        // cairo's current face in place.
        if (FT_Init_FreeType (&f.library) != 0)
            return f;
        const std::pair<const unsigned char*, const unsigned char*> files[] = {
            { varnolt_font_sans, varnolt_font_sans_end },
            { varnolt_font_sans_bold, varnolt_font_sans_bold_end },
            { varnolt_font_mono, varnolt_font_mono_end },
            { varnolt_font_mono_bold, varnolt_font_mono_bold_end },
        };
        for (size_t i = 0; i < f.faces.size(); ++i)
        {
            FT_Face face = nullptr;
            // A face that fails to parse leaves only its own slot null; the other faces still
            // load.
            if (FT_New_Memory_Face (f.library, files[i].first, (FT_Long) (files[i].second - files[i].first), 0, &face) == 0)
                f.faces[i] = cairo_ft_font_face_create_for_ft_face (face, 0);
        }
        return f;
    }();
    return made;
}
} // namespace

void Canvas::colour (juce::Colour c)
{
    // Cairo takes components in 0..1, which the juce float getters already give.
    cairo_set_source_rgba (cr, c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha());
}

void Canvas::font (Face face, float size)
{
    // A null slot keeps whatever face the context already had, so text still draws, just in
    // another face.
    if (auto* f = faces().faces[(size_t) face])
        cairo_set_font_face (cr, f);
    cairo_set_font_size (cr, size);
}

void Canvas::fillRect (juce::Rectangle<float> r)
{
    cairo_rectangle (cr, r.getX(), r.getY(), r.getWidth(), r.getHeight());
    // cairo_fill consumes the path, so consecutive rectangles never fill each other again.
    cairo_fill (cr);
}

void Canvas::line (float x0, float y0, float x1, float y1, float thickness)
{
    cairo_set_line_width (cr, thickness);
    cairo_move_to (cr, x0, y0);
    cairo_line_to (cr, x1, y1);
    cairo_stroke (cr);
}

void Canvas::dashedLine (float x0, float y0, float x1, float y1, float thickness, float on, float off)
{
    const double dashes[] = { on, off };
    // The dash pattern holds only for this stroke; clearing it afterwards keeps later lines solid.
    cairo_set_dash (cr, dashes, 2, 0.0);
    line (x0, y0, x1, y1, thickness);
    cairo_set_dash (cr, nullptr, 0, 0.0);
}

void Canvas::triangle (float x0, float y0, float x1, float y1, float x2, float y2)
{
    cairo_move_to (cr, x0, y0);
    cairo_line_to (cr, x1, y1);
    cairo_line_to (cr, x2, y2);
    cairo_close_path (cr);
    cairo_fill (cr);
}

void Canvas::polyline (const std::vector<juce::Point<float>>& points, float thickness)
{
    // `open` says whether a piece has begun. For points (0,5), (1,NaN), (2,7), (3,8), the NaN ends
    // the first piece before it gets a segment, and only the 2-to-3 segment is drawn.
    bool open = false;
    for (const auto& p : points)
    {
        if (std::isnan (p.y))
            open = false;
        else if (open)
            cairo_line_to (cr, p.x, p.y);
        else
        {
            cairo_move_to (cr, p.x, p.y);
            open = true;
        }
    }
    // All pieces go out in one stroke with round joins and caps, so the steps of a curve meet
    // without notches.
    cairo_set_line_width (cr, thickness);
    cairo_set_line_join (cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap (cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke (cr);
}

float Canvas::width (const juce::String& text)
{
    cairo_text_extents_t e;
    cairo_text_extents (cr, text.toRawUTF8(), &e);
    // The advance, not the ink's width, so a text placed after another starts where the pen
    // stopped.
    return (float) e.x_advance;
}

float Canvas::text (const juce::String& words, juce::Rectangle<float> area, juce::Justification justification)
{
    if (words.isEmpty())
        return 0.0f;
    auto shown = words;
    float w = width (shown);
    // Example: in a 100-unit area, a 130-unit text loses characters from its end until the cut
    // plus the ellipsis measures 100 or less. A `keep` of 0 leaves the ellipsis alone, and trimEnd
    // stops a space from standing before it.
    if (w > area.getWidth())
    {
        // Cut at the last character that leaves room for the ellipsis.
        const juce::String dots = juce::String::fromUTF8 ("\xe2\x80\xa6");
        int keep = shown.length();
        while (keep > 0 && width (shown.substring (0, keep) + dots) > area.getWidth())
            --keep;
        shown = shown.substring (0, keep).trimEnd() + dots;
        w = width (shown);
    }
    cairo_font_extents_t fe;
    cairo_font_extents (cr, &fe);
    // Centred on the digits' height, which is what the eye lines up.
    const double capHeight = fe.ascent * 0.72;
    double x = area.getX();
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x += (area.getWidth() - w) / 2.0;
    else if (justification.testFlags (juce::Justification::right))
        x += area.getWidth() - w;
    // The baseline sits half a cap height below the centre, so capitals are centred. With top, the
    // caps hang from the area's top; with bottom, the baseline rests on its bottom edge.
    double y = area.getCentreY() + capHeight / 2.0;
    if (justification.testFlags (juce::Justification::top))
        y = area.getY() + capHeight;
    else if (justification.testFlags (juce::Justification::bottom))
        y = area.getBottom();
    // Rounded to whole units so that glyphs start on the PNG's pixel grid.
    cairo_move_to (cr, std::round (x), std::round (y));
    cairo_show_text (cr, shown.toRawUTF8());
    // Clears the current point that show_text leaves, so the next path does not start from the
    // text's end.
    cairo_new_path (cr);
    return w;
}

void Canvas::clip (juce::Rectangle<float> r)
{
    cairo_rectangle (cr, r.getX(), r.getY(), r.getWidth(), r.getHeight());
    // A clip only narrows the existing one; only restore() after a save() widens it again.
    cairo_clip (cr);
}

void Canvas::rotateAround (float angle, float x, float y)
{
    cairo_translate (cr, x, y);
    cairo_rotate (cr, angle);
    // Moving to the pivot, rotating and moving back turns later drawing about (x, y). This holds
    // until a restore().
    cairo_translate (cr, -x, -y);
}
} // namespace parts

void prepareFonts()
{
    // Builds the faces now, so a later drawing does not pay for it.
    juce::ignoreUnused (parts::faces());
}
} // namespace qvr::report

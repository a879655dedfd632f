/*
 * Looks up installed fonts through fontconfig, turns them into Pango font descriptions, and
 * measures and draws single lines of text with Pango on cairo image surfaces. Name lookups go
 * through facesWith and withFaceNamed, which re-check fontconfig's loose matches against the exact
 * name; Text::font then copies the found face's family, weight, slant and width into a TextFont.
 * describe and layoutOn build the layout the same way for the measurement in TextLabel's
 * constructor and for drawing in render, so the stored size matches what is drawn. Each
 * fontconfig, cairo and Pango object is held by a unique_ptr with a matching release functor.
 */
#include "platform/ui/Text.h"

#include "platform/ui/CairoPixels.h"
#include "platform/ui/Drawing.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace platform::ui {

namespace {

struct PatternRelease {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetRelease {
    void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetRelease {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
struct LayoutRelease {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
struct DescriptionRelease {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
using Description = std::unique_ptr<PangoFontDescription, DescriptionRelease>;

// Every value of a text property of a face (full names come once per language).
std::vector<std::string> stringsOf(FcPattern* face, const char* object) {
    std::vector<std::string> values;
    FcChar8* value = nullptr;
    // The index counts through the repeated values of one property; the loop stops at the first
    // index with no match, so a face without the property gives an empty list.
    for (int index = 0; FcPatternGetString(face, object, index, &value) == FcResultMatch; ++index) {
        values.emplace_back(reinterpret_cast<const char*>(value));
    }
    return values;
}

// The installed faces whose property `object` has the text, with the properties asked for.
std::unique_ptr<FcFontSet, FontSetRelease> facesWith(const char* object, const std::string& text,
                                                     std::initializer_list<const char*> properties) {
    std::unique_ptr<FcPattern, PatternRelease> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), object, reinterpret_cast<const FcChar8*>(text.c_str()));
    std::unique_ptr<FcObjectSet, ObjectSetRelease> set(FcObjectSetCreate());
    for (const char* property : properties) FcObjectSetAdd(set.get(), property);
    // A null config lists from fontconfig's current configuration; the result may be null, which
    // callers check before reading nfont.
    return std::unique_ptr<FcFontSet, FontSetRelease>(FcFontList(nullptr, pattern.get(), set.get()));
}

// The first face whose PostScript or full name is exactly the name: fontconfig's own listing
// compares names loosely (case and blanks), so each hit is checked again.
void withFaceNamed(const std::string& name, const std::function<void(FcPattern*)>& use) {
    // PostScript names are tried before full names, so a face matched by PostScript name wins over
    // one matched only by full name; the use callback runs at most once.
    for (const char* object : {FC_POSTSCRIPT_NAME, FC_FULLNAME}) {
        // Family, weight, slant and width are listed as well, because Text::font reads them from
        // the face it is handed.
        const auto faces = facesWith(object, name, {object, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH});
        for (int index = 0; faces && index < faces->nfont; ++index) {
            const auto names = stringsOf(faces->fonts[index], object);
            if (std::find(names.begin(), names.end(), name) != names.end()) {
                use(faces->fonts[index]);
                return;
            }
        }
    }
}

PangoStyle pangoStyle(FontSlant slant) {
    switch (slant) {
    case FontSlant::Italic: return PANGO_STYLE_ITALIC;
    case FontSlant::Oblique: return PANGO_STYLE_OBLIQUE;
    case FontSlant::Normal: break;
    }
    return PANGO_STYLE_NORMAL;
}

// Fontconfig's widths in percent, in the order of Pango's stretches.
constexpr std::array<int, 9> kStretchWidths{50, 62, 75, 87, 100, 113, 125, 150, 200};

// Picks the index of the nearest fontconfig width, which is also the PangoStretch value, since
// both lists run from ultra-condensed to ultra-expanded. For example, 80 is 5 from 75 and 7 from
// 87, giving index 2 (condensed); on a tie such as 56, min_element keeps the first match, index 0.
PangoStretch pangoStretch(int width) {
    const auto nearest = std::min_element(kStretchWidths.begin(), kStretchWidths.end(),
                                          [width](int a, int b) { return std::abs(a - width) < std::abs(b - width); });
    return PangoStretch(nearest - kStretchWidths.begin());
}

Description describe(const TextFont& font) {
    Description description(pango_font_description_new());
    pango_font_description_set_family(description.get(), font.family.c_str());
    // The weight passes through unchanged, since TextFont's 100 to 900 scale is the one
    // PangoWeight uses.
    pango_font_description_set_weight(description.get(), PangoWeight(font.weight));
    pango_font_description_set_style(description.get(), pangoStyle(font.slant));
    pango_font_description_set_stretch(description.get(), pangoStretch(font.stretch));
    // The absolute size is in Pango units of device pixels; a negative size is raised to 0 first.
    pango_font_description_set_absolute_size(description.get(), std::max(0.0, font.pixelSize) * PANGO_SCALE);
    return description;
}

// Measuring and drawing lay the text out the same way, on a cairo context of the surface.
std::unique_ptr<PangoLayout, LayoutRelease> layoutOn(cairo_t* context, const std::string& text, const TextFont& font) {
    std::unique_ptr<PangoLayout, LayoutRelease> layout(pango_cairo_create_layout(context));
    // The layout copies the description, so the temporary from describe can be freed at the end of
    // this statement.
    pango_layout_set_font_description(layout.get(), describe(font).get());
    // Single-paragraph mode keeps newlines as shown glyphs in one line instead of breaking the
    // text there.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), text.c_str(), int(text.size()));
    return layout;
}

// Pango takes UTF-8 only; a broken sequence shows as a replacement character.
std::string validUtf8(std::string text) {
    // Valid text is returned as it is, without going through glib's copy.
    if (g_utf8_validate(text.c_str(), gssize(text.size()), nullptr)) return text;
    gchar* valid = g_utf8_make_valid(text.c_str(), gssize(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

}  // namespace

// Counts lead bytes and returns at the first character past the limit. With maxCharacters 2,
// "héllo" (é is two bytes) reaches its third lead byte at index 3, so the result is its first
// three bytes, "hé", plus the mark. A limit of 0 on non-empty text gives only the mark.
std::string cutText(const std::string& text, std::size_t maxCharacters, std::string_view mark) {
    std::size_t characters = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // A character starts at every byte that does not continue a sequence.
        if ((static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) continue;
        if (characters++ == maxCharacters) return text.substr(0, index) + std::string(mark);
    }
    return text;
}

std::vector<std::string> Text::fontNames(const std::string& family) {
    std::vector<std::string> names;
    const auto faces = facesWith(FC_FAMILY, family, {FC_POSTSCRIPT_NAME});
    for (int index = 0; faces && index < faces->nfont; ++index) {
        for (auto& name : stringsOf(faces->fonts[index], FC_POSTSCRIPT_NAME)) names.push_back(std::move(name));
    }
    // Shortest first puts the bare family's face before its styled ones; names of equal length
    // fall back to plain string order.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return std::pair(a.size(), a) < std::pair(b.size(), b); });
    // Sorting makes equal names adjacent, so unique drops every duplicate.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool Text::fontExists(const std::string& name) {
    bool found = false;
    withFaceNamed(name, [&](FcPattern*) { found = true; });
    return found;
}

TextFont Text::font(const std::string& name, double pixelSize) {
    // Starts as the name taken as a family, with default weight, slant and width; these stay as
    // they are when no face has the exact name.
    TextFont font{.family = name, .pixelSize = pixelSize};
    withFaceNamed(name, [&](FcPattern* face) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(face, FC_FAMILY, 0, &family) == FcResultMatch) {
            font.family = reinterpret_cast<const char*>(family);
        }
        double weight = FC_WEIGHT_REGULAR;
        if (FcPatternGetDouble(face, FC_WEIGHT, 0, &weight) == FcResultMatch) {
            // fontconfig keeps its own weight scale; the conversion gives the OpenType 100 to 900
            // value, so FC_WEIGHT_REGULAR becomes 400.
            font.weight = int(FcWeightToOpenTypeDouble(weight));
        }
        int slant = FC_SLANT_ROMAN;
        // The result is not checked: a face without a slant keeps the roman default.
        FcPatternGetInteger(face, FC_SLANT, 0, &slant);
        font.slant = slant == FC_SLANT_ITALIC ? FontSlant::Italic
                     : slant == FC_SLANT_OBLIQUE ? FontSlant::Oblique
                                                 : FontSlant::Normal;
        int width = FC_WIDTH_NORMAL;
        // fontconfig widths are already percentages with 100 as normal, which is the scale
        // TextFont uses.
        if (FcPatternGetInteger(face, FC_WIDTH, 0, &width) == FcResultMatch) font.stretch = width;
    });
    return font;
}

double Text::ascender(const TextFont& font) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    // A fresh Pango context on the default cairo font map, released by g_object_unref when the
    // function returns.
    std::unique_ptr<PangoContext, void (*)(gpointer)> context(pango_font_map_create_context(map), g_object_unref);
    PangoFontMetrics* metrics = pango_context_get_metrics(context.get(), describe(font).get(), nullptr);
    // Ascent comes in Pango units; dividing by PANGO_SCALE gives pixels, possibly fractional.
    const double ascent = double(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    return ascent;
}

// Cuts to kMaxCharacters before repairing UTF-8, so validation runs over at most that many
// characters; no mark is added.
TextLabel::TextLabel(std::string text, TextFont font, Color color, std::optional<double> outlineWidth)
    : text_(validUtf8(cutText(text, kMaxCharacters))),
      font_(std::move(font)),
      color_(color),
      outlineWidth_(outlineWidth) {
    // A 0 x 0 surface only supplies a cairo context for the layout's font metrics; nothing is
    // drawn on it.
    std::unique_ptr<cairo_surface_t, SurfaceRelease> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0));
    std::unique_ptr<cairo_t, ContextRelease> context(cairo_create(surface.get()));
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layoutOn(context.get(), text_, font_).get(), nullptr, &logical);
    // The logical rectangle's size, clamped at 0, becomes the label's size, which render later
    // clips to.
    width_ = std::max(0, logical.width);
    height_ = std::max(0, logical.height);
}

std::vector<std::uint8_t> TextLabel::render(int storageWidth, int storageHeight) const {
    storageWidth = std::max(0, storageWidth);
    storageHeight = std::max(0, storageHeight);
    // Four bytes a pixel, all zero, so anything outside the drawn text stays transparent black; a
    // zero or negative dimension gives an empty result.
    std::vector<std::uint8_t> rgba(std::size_t(storageWidth) * std::size_t(storageHeight) * 4, 0);
    if (rgba.empty()) return rgba;
    std::unique_ptr<cairo_surface_t, SurfaceRelease> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, storageWidth, storageHeight));
    // Past cairo's largest surface the label stays blank rather than drawing nowhere.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return rgba;
    std::unique_ptr<cairo_t, ContextRelease> context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    // The label's own frame clips what it draws, as a view's bounds do.
    cairo_rectangle(cr, 0, 0, width_, height_);
    cairo_clip(cr);
    const auto layout = layoutOn(cr, text_, font_);
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
    // Logical extents may start away from the origin; moving to their negated offset puts the
    // logical box's top-left corner at the surface's top-left corner.
    cairo_move_to(cr, -logical.x, -logical.y);
    setSource(cr, color_);
    if (outlineWidth_) {
        // The text's outline path is stroked with the current source colour; only the outline is
        // drawn, with no fill.
        pango_cairo_layout_path(cr, layout.get());
        // cairo takes no negative or undefined width: such outlines draw nothing.
        cairo_set_line_width(cr, std::isfinite(*outlineWidth_) ? std::max(0.0, *outlineWidth_) : 0.0);
        cairo_stroke(cr);
    } else {
        pango_cairo_show_layout(cr, layout.get());
    }
    copyRgba(surface.get(), rgba.data());
    return rgba;
}

}  // namespace platform::ui

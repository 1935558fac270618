/*
 * Turns the font fields of a watermark into one installed fontconfig face, and lists the families
 * and faces to choose from. Lookups go through listFaces, which copies what fontconfig returns
 * into Face values, so no fontconfig memory outlives a call. installedWatermarkFont picks one of
 * those faces, and watermarkFont falls back to systemFont when it finds none. selectFontFamily
 * resolves the old font first, then rewrites the fields so that the next resolution lands near the
 * same weight. The only state shared between calls is the one-time fontconfig start.
 */
#include "PluffCore/Watermark/WatermarkFonts.h"

#include "PluffCore/Base/Localized.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <sstream>

namespace pluff {

namespace {

void initFontconfig() {
    static std::once_flag once;
    std::call_once(once, [] { FcInit(); });
}

// Owns one pattern; copying is deleted because two owners would destroy it twice.
struct PatternPtr {
    FcPattern* p;
    explicit PatternPtr(FcPattern* pattern) : p(pattern) {}
    ~PatternPtr() { if (p) FcPatternDestroy(p); }
    PatternPtr(const PatternPtr&) = delete;
    PatternPtr& operator=(const PatternPtr&) = delete;
};

// Reads the first value only (index 0). The characters belong to the pattern, so they are copied
// before it is destroyed.
std::string stringOf(FcPattern* p, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(p, object, 0, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

int intOf(FcPattern* p, const char* object, int fallback) {
    int value = fallback;
    if (FcPatternGetInteger(p, object, 0, &value) == FcResultMatch) return value;
    double d = 0;
    if (FcPatternGetDouble(p, object, 0, &d) == FcResultMatch) return int(std::lround(d));
    return fallback;
}

// One installed face as fontconfig lists it.
struct Face {
    WatermarkFont font;
    // On fontconfig's own scale, where regular is 80 and bold 200. font.weight holds the same
    // weight converted, so the two must not be compared.
    int fcWeight = FC_WEIGHT_REGULAR;
    int width = FC_WIDTH_NORMAL;
    bool upright() const { return !font.italic; }
};

double weightFromFontconfig(int fcWeight) { return (FcWeightToOpenTypeDouble(fcWeight) - 400) / 500; }

Face faceOf(FcPattern* p) {
    Face f;
    f.font.family = stringOf(p, FC_FAMILY);
    f.font.style = stringOf(p, FC_STYLE);
    f.font.postScriptName = stringOf(p, FC_POSTSCRIPT_NAME);
    f.fcWeight = intOf(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
    f.width = intOf(p, FC_WIDTH, FC_WIDTH_NORMAL);
    f.font.italic = intOf(p, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
    f.font.weight = weightFromFontconfig(f.fcWeight);
    return f;
}

// Every installed face matching `pattern` (a family or a PostScript name).
std::vector<Face> listFaces(const char* object, std::string_view value) {
    initFontconfig();
    PatternPtr pattern(FcPatternCreate());
    std::string text(value);
    FcPatternAddString(pattern.p, object, reinterpret_cast<const FcChar8*>(text.c_str()));
    // The listed patterns carry just these properties. One that faceOf reads must be named here,
    // or faceOf would get an empty text or its fallback.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern.p, objects);
    FcObjectSetDestroy(objects);
    std::vector<Face> faces;
    if (!set) return faces;
    for (int i = 0; i < set->nfont; ++i) {
        Face f = faceOf(set->fonts[i]);
        // A face is remembered by its PostScript name (fontMember), so one without a name could
        // not be found again.
        if (!f.font.postScriptName.empty()) faces.push_back(f);
    }
    FcFontSetDestroy(set);
    // A stable order whatever order the font cache lists them in.
    std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
        return std::tie(a.fcWeight, a.font.postScriptName) < std::tie(b.fcWeight, b.font.postScriptName);
    });
    return faces;
}

// The faces of a family that are upright, else all; of those the normal-width ones, else those.
std::vector<Face> uprightNormalWidth(std::vector<Face> faces) {
    std::vector<Face> upright;
    std::copy_if(faces.begin(), faces.end(), std::back_inserter(upright), [](const Face& f) { return f.upright(); });
    if (upright.empty()) upright = faces;
    std::vector<Face> normal;
    std::copy_if(upright.begin(), upright.end(), std::back_inserter(normal),
                 [](const Face& f) { return f.width == FC_WIDTH_NORMAL; });
    return normal.empty() ? upright : normal;
}

// The system font: what fontconfig gives for "sans-serif" at a weight.
WatermarkFont systemFont(WatermarkFontWeight weight, double size) {
    initFontconfig();
    PatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.p, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern.p, FC_WEIGHT, FcWeightFromOpenTypeDouble(400 + 500 * fontWeightValue(weight)));
    FcPatternAddInteger(pattern.p, FC_SLANT, FC_SLANT_ROMAN);
    // FcFontMatch expects both substitutions first: the configuration's rules turn "sans-serif"
    // into real families, and the defaults fill in properties left open.
    FcConfigSubstitute(nullptr, pattern.p, FcMatchPattern);
    FcDefaultSubstitute(pattern.p);
    FcResult result = FcResultNoMatch;
    WatermarkFont font;
    // Stays when fontconfig matches nothing: a generic family name that Pango can still resolve,
    // at weight 0 whatever was asked.
    font.family = "Sans";
    if (FcPattern* match = FcFontMatch(nullptr, pattern.p, &result)) {
        font = faceOf(match).font;
        FcPatternDestroy(match);
    }
    font.size = size;
    return font;
}

// Picks the named weight nearest on the OpenType scale. The comparison is strict, so a tie keeps
// the lighter name: weight 0.1 gives 450, which lies 50 from both Regular and Medium, and returns
// "Regular".
std::string pangoWeightName(double weight) {
    static constexpr std::pair<double, const char*> names[] = {
        {100, "Thin"}, {200, "Ultra-Light"}, {300, "Light"}, {350, "Semi-Light"}, {380, "Book"},
        {400, "Regular"}, {500, "Medium"}, {600, "Semi-Bold"}, {700, "Bold"}, {800, "Ultra-Bold"},
        {900, "Heavy"}, {1000, "Ultra-Heavy"}};
    double ot = 400 + 500 * weight;
    const char* best = "Regular";
    double distance = INFINITY;
    for (auto [value, name] : names)
        if (std::abs(value - ot) < distance) distance = std::abs(value - ot), best = name;
    return best;
}

WatermarkFontFace faceFrom(const WatermarkFont& font) {
    WatermarkFontFace face{font.postScriptName, font.style, font.weight};
    if (auto w = watermarkFontWeight(font.style)) face.name = title(*w);
    return face;
}

} // namespace

std::string WatermarkFont::description() const {
    std::string name = family;
    // Pango separates families with commas, so one inside the name would split it. The comma
    // written after the name ends the family part, which keeps a family name ending in a word like
    // "Bold" from being read as a weight.
    std::replace(name.begin(), name.end(), ',', ' ');
    std::ostringstream out;
    out << name << ", " << pangoWeightName(weight) << (italic ? " Italic" : "") << ' ' << size;
    return out.str();
}

// "Demi Bold" becomes "demibold", then "semibold". "Bold Italic" becomes "bolditalic", which is no
// weight's text, so the result is none.
std::optional<WatermarkFontWeight> watermarkFontWeight(std::string_view styleName) {
    std::string letters;
    for (unsigned char c : styleName)
        if (std::isalpha(c)) letters += char(std::tolower(c));
    if (letters == "demibold") letters = "semibold";
    return watermarkFontWeightFromText(letters);
}

std::string title(WatermarkFontWeight weight) {
    std::string key = "fontWeight." + std::string(textValue(weight));
    std::string english(textValue(weight));
    english[0] = char(std::toupper(static_cast<unsigned char>(english[0])));
    std::string text = localized(key);
    return text == key ? english : text;
}

// The position in allWatermarkFontWeights decides the weight, so reordering that array changes the
// values: bold is at index 6, giving (700 − 400) ÷ 500 = 0.6.
double fontWeightValue(WatermarkFontWeight weight) {
    int index = int(std::find(allWatermarkFontWeights.begin(), allWatermarkFontWeights.end(), weight) -
                    allWatermarkFontWeights.begin());
    return (100.0 * (index + 1) - 400) / 500;
}

std::vector<WatermarkFontFace> WatermarkFontFace::faces(std::string_view family) {
    if (family.empty()) return {};
    std::vector<WatermarkFontFace> faces;
    for (const Face& f : uprightNormalWidth(listFaces(FC_FAMILY, family))) faces.push_back(faceFrom(f.font));
    // Stable, so faces equal in weight and name keep the PostScript-name order from listFaces, and
    // the one kept below does not depend on the font cache.
    std::stable_sort(faces.begin(), faces.end(), [](const auto& a, const auto& b) {
        return std::tie(a.weight, a.name) < std::tie(b.weight, b.name);
    });
    std::vector<WatermarkFontFace> unique;
    for (const auto& f : faces)
        if (std::none_of(unique.begin(), unique.end(), [&](const auto& u) { return u.name == f.name; })) unique.push_back(f);
    return unique;
}

std::vector<WatermarkFontFace> WatermarkFontFace::faces(const WatermarkFont& font) {
    std::vector<WatermarkFontFace> list = faces(font.family);
    if (std::any_of(list.begin(), list.end(), [&](const auto& f) { return f.postScriptName == font.postScriptName; }))
        return list;
    // An italic or condensed face is left out of the list when the family has others, so the
    // font's own face may be missing. It replaces the entry of the same name, to keep names
    // unique, or goes at the end, outside the weight order.
    WatermarkFontFace own = faceFrom(font);
    if (own.name.empty()) own.name = font.postScriptName;
    auto same = std::find_if(list.begin(), list.end(), [&](const auto& f) { return f.name == own.name; });
    if (same != list.end()) *same = own;
    else list.push_back(own);
    return list;
}

std::optional<WatermarkFont> installedWatermarkFont(const WatermarkParams& w, double size) {
    if (!w.fontMember.empty()) {
        // An installed member wins whatever fontName says, even "System", so changing fontName
        // alone may not change the font.
        auto faces = listFaces(FC_POSTSCRIPT_NAME, w.fontMember);
        if (!faces.empty()) {
            WatermarkFont font = faces.front().font;
            font.size = size;
            return font;
        }
    }
    if (w.fontName == WatermarkParams::systemFontName || w.fontName.empty()) return std::nullopt;
    std::vector<Face> upright;
    // No fallback to italics here, unlike uprightNormalWidth: a family without upright faces gives
    // none.
    for (const Face& f : listFaces(FC_FAMILY, w.fontName))
        if (f.upright()) upright.push_back(f);
    // The bold face (the lightest at bold or above), else the face nearest to regular.
    const Face* bold = nullptr;
    const Face* regular = nullptr;
    for (const Face& f : upright) {
        // With faces at semi-bold, bold and heavy this takes bold. The pointers aim into
        // `upright`, which must not change until the chosen font is copied.
        if (f.fcWeight >= FC_WEIGHT_BOLD && (!bold || f.fcWeight < bold->fcWeight)) bold = &f;
        // With just light (50) and medium (100), medium is chosen: 20 from regular (80) against
        // 30.
        if (!regular || std::abs(f.fcWeight - FC_WEIGHT_REGULAR) < std::abs(regular->fcWeight - FC_WEIGHT_REGULAR))
            regular = &f;
    }
    const Face* chosen = bold ? bold : regular;
    if (!chosen) return std::nullopt;
    WatermarkFont font = chosen->font;
    font.size = size;
    return font;
}

WatermarkFont watermarkFont(const WatermarkParams& w, double size) {
    if (auto font = installedWatermarkFont(w, size)) return *font;
    return systemFont(w.systemFontWeight, size);
}

std::vector<std::string> installedFontFamilies() {
    initFontconfig();
    PatternPtr pattern(FcPatternCreate());
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern.p, objects);
    FcObjectSetDestroy(objects);
    std::vector<std::string> families;
    if (!set) return families;
    for (int i = 0; i < set->nfont; ++i) {
        std::string family = stringOf(set->fonts[i], FC_FAMILY);
        if (!family.empty() && std::find(families.begin(), families.end(), family) == families.end())
            families.push_back(std::move(family));
    }
    FcFontSetDestroy(set);
    return families;
}

void selectFontFamily(WatermarkParams& w, std::string_view family) {
    // Read before fontName changes, since the weight comes from the old fields. The size 12 has no
    // effect on it.
    const double current = watermarkFont(w, 12).weight;
    w.fontName = std::string(family);
    if (family == WatermarkParams::systemFontName) {
        // A leftover member would win over "System" in installedWatermarkFont.
        w.fontMember.clear();
        WatermarkFontWeight best = allWatermarkFontWeights.front();
        for (WatermarkFontWeight c : allWatermarkFontWeights)
            if (std::abs(fontWeightValue(c) - current) < std::abs(fontWeightValue(best) - current)) best = c;
        w.systemFontWeight = best;
        return;
    }
    auto faces = WatermarkFontFace::faces(family);
    if (faces.empty()) {
        // With no member and the family not installed, watermarkFont falls through to the system
        // font at systemFontWeight, which is left as it was.
        w.fontMember.clear();
        return;
    }
    const WatermarkFontFace* best = &faces.front();
    for (const auto& f : faces)
        if (std::abs(f.weight - current) < std::abs(best->weight - current)) best = &f;
    w.fontMember = best->postScriptName;
}

} // namespace pluff

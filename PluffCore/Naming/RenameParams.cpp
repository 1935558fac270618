/*
 * Holds the rename settings, applies them to one image and stores them as JSON. The text is a name
 * template: rename() has NameTemplate expand it, then applies lower case and the treatment of
 * spaces. Changes to the text, the case or the whitespace choice end in followKeepsOriginalName(),
 * because keepsOriginalName() is derived from those three. Reading JSON also brings older
 * plain-text settings into template form, so the rest of the code deals with templates alone.
 */
#include "PluffCore/Naming/RenameParams.h"

#include "PluffCore/Naming/NamingText.h"
#include "PluffCore/Base/EnumText.h"

#include <array>

namespace pluff {

using naming::contains;
using naming::replacingAll;

namespace {

// These lists go to readEnumText() when JSON is read, so a new enumerator needs an entry here as
// well as a case in textValue().
constexpr std::array allWhitespaces{ExportTextWhitespace::leave, ExportTextWhitespace::remove,
                                    ExportTextWhitespace::replaceHyphen, ExportTextWhitespace::replaceUnderscore};
constexpr std::array allPlacements{ExportTextPlacement::none, ExportTextPlacement::prefix, ExportTextPlacement::suffix,
                                   ExportTextPlacement::replace};

} // namespace

// to_json writes these words, so they are part of the stored format: changing one leaves existing
// JSON with the old word. The return after the switch covers a value outside the enumerators.
std::string_view textValue(ExportTextWhitespace value) {
    switch (value) {
    case ExportTextWhitespace::leave: return "leave";
    case ExportTextWhitespace::remove: return "remove";
    case ExportTextWhitespace::replaceHyphen: return "replaceHyphen";
    case ExportTextWhitespace::replaceUnderscore: return "replaceUnderscore";
    }
    return "leave";
}

std::string_view textValue(ExportTextPlacement value) {
    switch (value) {
    case ExportTextPlacement::none: return "none";
    case ExportTextPlacement::prefix: return "prefix";
    case ExportTextPlacement::suffix: return "suffix";
    case ExportTextPlacement::replace: return "replace";
    }
    return "replace";
}

void to_json(Json& j, ExportTextWhitespace value) { j = std::string(textValue(value)); }
void from_json(const Json& j, ExportTextWhitespace& value) { value = readEnumText(j, allWhitespaces, "textWhitespace"); }
void to_json(Json& j, ExportTextPlacement value) { j = std::string(textValue(value)); }
void from_json(const Json& j, ExportTextPlacement& value) { value = readEnumText(j, allPlacements, "textPlacement"); }

// Run here too, so that a default object is in the same state as one changed through the setters.
RenameParams::RenameParams() { followKeepsOriginalName(); }

void RenameParams::setText(std::string text) {
    text_ = std::move(text);
    followKeepsOriginalName();
}

void RenameParams::setLowercase(bool lowercase) {
    lowercase_ = lowercase;
    followKeepsOriginalName();
}

void RenameParams::setTextWhitespace(ExportTextWhitespace whitespace) {
    textWhitespace_ = whitespace;
    followKeepsOriginalName();
}

// True when the template is nothing but the name token and no later step alters the result.
// Comparing the normalised form lets "{name}" count like "{{name}}"; extra text such as
// "{{name}}-1" does not qualify. `enabled` plays no part.
bool RenameParams::keepsOriginalName() const {
    const std::string normalized = NameTemplate::normalizedTemplate(text_);
    return (normalized == originalToken || normalized == nameToken) && !lowercase_ &&
           textWhitespace_ == ExportTextWhitespace::leave;
}

// Normalising turns "content" into "describe", so either spelling is found.
bool RenameParams::usesDescribe() const { return contains(NameTemplate::normalizedTemplate(text_), describeToken); }

// Switches the description in the template on or off while keeping a name in it. Turning it on and
// off again need not restore the text: the original token becomes the describe token, which then
// becomes the name token.
void RenameParams::setDescribeEnabled(bool on) {
    std::string text = NameTemplate::normalizedTemplate(text_);
    const bool hasName = contains(text, nameToken) || contains(text, originalToken);
    if (on) {
        if (contains(text, describeToken)) {
            // already there
        } else if (hasName) {
            // The description takes the place of the name instead of joining it. Images without a
            // slug still get a name, since expand() then falls back to the original one.
            text = replacingAll(replacingAll(text, nameToken, describeToken), originalToken, describeToken);
        } else {
            text += describeTokenAfter(text);
        }
    } else if (hasName) {
        // The token goes together with one neighbouring separator, the one before it first:
        // "a-{{describe}}-{{name}}" becomes "a-{{name}}", with a single hyphen left between the
        // parts.
        for (std::string_view separator : {"-", "_", " "}) {
            text = replacingAll(text, std::string(separator) + std::string(describeToken), "");
            text = replacingAll(text, std::string(describeToken) + std::string(separator), "");
        }
        // Catches tokens with none of these separators beside them, as in "{{name}}{{describe}}".
        text = replacingAll(text, describeToken, "");
    } else {
        // With no name token in the text, deleting the description could leave the same literal
        // name for each image, so the name token replaces it.
        text = replacingAll(text, describeToken, nameToken);
    }
    text_ = std::move(text);
    followKeepsOriginalName();
}

// Adds a hyphen unless the text is empty or already ends in a separator: "shot" gets
// "-{{describe}}", while "shot_" gets "{{describe}}".
std::string RenameParams::describeTokenAfter(std::string_view before) {
    const bool separated = before.empty() || std::string_view("-_. ").find(before.back()) != std::string_view::npos;
    return (separated ? std::string() : std::string("-")) + std::string(describeToken);
}

std::string RenameParams::rename(const NameTemplateContext& context) const {
    // When renaming is off, the template, the lower-casing and the whitespace choice are all
    // passed over.
    if (!enabled) return NameTemplate::componentSafe(context.originalName);
    std::string name = NameTemplate::expand(text_, context);
    // Lower-casing follows the expansion, so it also reaches literal text and inserted values.
    // Done before, it would alter the case-sensitive variable names inside tokens.
    if (lowercase_) name = naming::lowercased(name);
    switch (textWhitespace_) {
    case ExportTextWhitespace::leave: break;
    // These cases replace the plain space U+0020 and nothing else; tabs and no-break spaces stay.
    // Each space is replaced singly, so two in a row become two hyphens.
    case ExportTextWhitespace::remove: name = replacingAll(name, " ", ""); break;
    case ExportTextWhitespace::replaceHyphen: name = replacingAll(name, " ", "-"); break;
    case ExportTextWhitespace::replaceUnderscore: name = replacingAll(name, " ", "_"); break;
    }
    return name;
}

std::string RenameParams::rename(std::string originalName, int64_t nextIndex, std::string dimension,
                                 std::optional<std::string> content, std::optional<int64_t> exportWidth,
                                 std::optional<int64_t> exportHeight, Instant exportDate, TimeZone timeZone,
                                 std::string originalFolderName, std::string presetName,
                                 std::string formatExtension, Variables variables) const {
    // The values are matched to the fields of NameTemplateContext by position. Width and height
    // share a type, as do several of the strings, so a changed field order could compile and still
    // fill the wrong fields.
    return rename(NameTemplateContext{std::move(originalName), std::move(content), nextIndex, std::move(dimension),
                                      exportWidth, exportHeight, exportDate, std::move(timeZone),
                                      std::move(originalFolderName), std::move(presetName),
                                      std::move(formatExtension), std::move(variables)});
}

std::string RenameParams::dimensionLabel(int64_t width, int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

void to_json(Json& j, const RenameParams& p) {
    j = Json::object();
    j["enabled"] = p.enabled;
    j["text"] = p.text();
    j["textPlacement"] = p.textPlacement;
    j["number"] = p.number;
    j["adjustFilename"] = p.adjustFilename;
    j["lowercase"] = p.lowercase();
    j["textWhitespace"] = p.textWhitespace();
}

// Everything is gathered in `r` and `p` is assigned last, so an exception from a read leaves `p`
// as it was. "lowercase" and "textWhitespace" may be absent and then mean false and leave.
void from_json(const Json& j, RenameParams& p) {
    requireObject(j, "RenameParams");
    const bool enabled = readRequired<bool>(j, "enabled");
    const std::string text = readRequired<std::string>(j, "text");
    ExportTextPlacement placement = readRequired<ExportTextPlacement>(j, "textPlacement");
    RenameParams r;
    r.number = readRequired<bool>(j, "number");
    r.adjustFilename = readRequired<bool>(j, "adjustFilename");
    bool lowercase = false;
    ExportTextWhitespace whitespace = ExportTextWhitespace::leave;
    readOptional(j, "lowercase", lowercase);
    readOptional(j, "textWhitespace", whitespace);

    std::string normalized = NameTemplate::normalizedTemplate(text);
    // A normalised token starts with "{{", so a text without it holds no token and is taken as the
    // older form.
    if (!contains(normalized, "{{")) {
        // The older plain-text form: "###" stood for the index, the placement for the name.
        normalized = replacingAll(normalized, RenameParams::indexPlaceholder, RenameParams::indexToken);
        // The placement says where the text stands relative to the name: as a prefix, "trip-" is
        // followed by the name token; as a suffix, the token goes in front.
        if (placement == ExportTextPlacement::prefix) normalized += RenameParams::nameToken;
        if (placement == ExportTextPlacement::suffix) normalized.insert(0, RenameParams::nameToken);
        // The text now spells out the placement itself, and rename() does not read this field.
        placement = ExportTextPlacement::replace;
    }
    // Settings stored as disabled become a template that yields the original name. The flag itself
    // is not copied into `r`, so this replacement is what carries the meaning.
    if (!enabled) {
        normalized = RenameParams::originalToken;
        lowercase = false;
        whitespace = ExportTextWhitespace::leave;
    }
    r.textPlacement = placement;
    // Going through the setters runs followKeepsOriginalName() on the loaded values; filling the
    // fields directly would skip it.
    r.setText(std::move(normalized));
    r.setLowercase(lowercase);
    r.setTextWhitespace(whitespace);
    p = std::move(r);
}

} // namespace pluff

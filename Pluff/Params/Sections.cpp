/*
 * Ties each section to the member of ProcessParams it edits, through a constant table of function
 * pointers. Member templates supply the common cases (copy whole, compare whole, active when
 * different from the default), and lambdas stand where a section needs a narrower rule. Lookup by
 * Section indexes the table directly, so its rows must keep the enum's order, which is checked
 * while compiling; lookup by stored id searches it.
 */
#include "Pluff/Params/Sections.h"

#include "Pluff/Params/ProcessParams.h"

namespace pluff {

namespace {

// A section whose part of the settings is the member `part`, compared and copied whole.
template <auto part>
constexpr void copyPart(ProcessParams& into, const ProcessParams& from) {
    into.*part = from.*part;
}

template <auto part>
constexpr bool samePart(const ProcessParams& settings, const ProcessParams& other) {
    return settings.*part == other.*part;
}

// Compares with the shared defaults(), which is made once; a fresh ProcessParams() would be built
// on every call and carry new watermark identifiers.
template <auto part>
bool differsFromDefault(const ProcessParams& settings) {
    return !(settings.*part == ProcessParams::defaults().*part);
}

// The two Booleans are bypassable, then hideable: Format and Location are neither, and Rename can
// be bypassed but not hidden.
constexpr std::array<SectionRow, sectionCount> rows{{
    {Section::compress, "compress", "Format", false, false, copyPart<&ProcessParams::compression>,
     samePart<&ProcessParams::compression>, differsFromDefault<&ProcessParams::compression>},
    {Section::location, "location", "Location", false, false, copyPart<&ProcessParams::exportParams>,
     samePart<&ProcessParams::exportParams>, differsFromDefault<&ProcessParams::exportParams>},
    {Section::rotate, "rotate", "Rotate", true, true, copyPart<&ProcessParams::rotate>, samePart<&ProcessParams::rotate>,
     [](const ProcessParams& settings) { return settings.rotate.isActive(); }},
    {Section::crop, "crop", "Crop", true, true, copyPart<&ProcessParams::crop>, samePart<&ProcessParams::crop>,
     [](const ProcessParams& settings) { return settings.crop.isActive(); }},
    {Section::resize, "resize", "Resize", true, true, copyPart<&ProcessParams::resize>, samePart<&ProcessParams::resize>,
     [](const ProcessParams& settings) { return settings.resize.enabled; }},
    {Section::adjustments, "adjustments", "Adjustments", true, true, copyPart<&ProcessParams::adjustments>,
     samePart<&ProcessParams::adjustments>,
     [](const ProcessParams& settings) { return !settings.adjustments.isNeutral(); }},
    // Browsing (the search text, the pack choice) lives in these settings but is no edit.
    {Section::effects, "effects", "Effects", true, true, copyPart<&ProcessParams::effects>,
     [](const ProcessParams& settings, const ProcessParams& other) {
         // Copying takes the whole member, browsing state included, but settings that differ just
         // in that state count as the same edits here.
         return settings.effects.enabled == other.effects.enabled &&
                settings.effects.intensity == other.effects.intensity && settings.effects.effect == other.effects.effect;
     },
     [](const ProcessParams& settings) { return settings.effects.effect.isSet(); }},
    {Section::borders, "borders", "Borders", true, true, copyPart<&ProcessParams::border>,
     [](const ProcessParams& settings, const ProcessParams& other) {
         return settings.border.enabled == other.border.enabled && settings.border.border == other.border.border;
     },
     [](const ProcessParams& settings) { return settings.border.enabled; }},
    // The watermark list only; the single watermark of older settings belongs to no section.
    {Section::watermark, "watermark", "Watermark", true, true, copyPart<&ProcessParams::watermarks>,
     samePart<&ProcessParams::watermarks>, [](const ProcessParams& settings) { return settings.watermarks.enabled; }},
    {Section::redact, "redact", "Highlighter", true, true, copyPart<&ProcessParams::redact>,
     samePart<&ProcessParams::redact>,
     [](const ProcessParams& settings) {
         // The switch alone changes nothing: with every detector off there is nothing to find, and
         // the section counts as inactive.
         const RedactParams& redact = settings.redact;
         return redact.enabled && (redact.findsFaces() || redact.detectCodes || redact.detectNames ||
                                   redact.detectEmails || redact.detectCodesText || redact.detectAllText);
     }},
    {Section::privacy, "privacy", "Metadata", true, true, copyPart<&ProcessParams::metadata>,
     samePart<&ProcessParams::metadata>, differsFromDefault<&ProcessParams::metadata>},
    // Active when its template or text handling differs from the default; whether it renames at
    // all is its switch.
    {Section::rename, "rename", "Rename", true, false, copyPart<&ProcessParams::rename>, samePart<&ProcessParams::rename>,
     [](const ProcessParams& settings) {
         // Both templates are normalized before comparing, so a different spelling that normalizes
         // to the default template does not make the section active.
         const RenameParams& rename = settings.rename;
         const RenameParams& base = ProcessParams::defaults().rename;
         return RenameParams::normalizedTemplate(rename.text()) != RenameParams::normalizedTemplate(base.text()) ||
                rename.lowercase() != base.lowercase() || rename.textWhitespace() != base.textWhitespace();
     }},
}};

// Checks that compress stands at 0 and so on up to rename at 11. A forgotten row fails too: the
// array's last row would be zero-filled and name compress at index 11. A new section needs its
// enumerator, a larger sectionCount and a row at the same place.
constexpr bool rowsFollowTheirSections() {
    for (std::size_t index = 0; index < rows.size(); ++index)
        if (static_cast<std::size_t>(rows[index].section) != index) return false;
    return true;
}
static_assert(rowsFollowTheirSections(), "each section's row stands at its place in Section");

} // namespace

const std::array<SectionRow, sectionCount>& sectionRows() { return rows; }

// The index is not checked, so the value must be one of the enumerators.
const SectionRow& sectionRow(Section section) { return rows[static_cast<std::size_t>(section)]; }

// Exact, case-sensitive match. The returned pointer stays valid for the whole run, since the table
// is constant and static.
const SectionRow* findSection(std::string_view id) {
    for (const SectionRow& row : rows)
        if (id == row.id) return &row;
    return nullptr;
}

} // namespace pluff

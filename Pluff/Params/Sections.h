#pragma once
// The sections of the settings, one row each. Whatever names a section (the settings' bypassed
// set, the inspector's views, its stored order and hidden sections, requests to reveal a section)
// reads it here: code names a section by `Section`, stored text by its row's `id`.
//
// - `id`: the identifier stored in settings, presets and the inspector's order; stored values
//   rely on it, so it never changes.
// - `title`: the untranslated title, which is also its localization key and names the section's
//   stored expansion ("inspectorSectionExpanded." followed by the title).
// - `bypassable`: can be turned off without losing its values. `hideable`: can be hidden from the
//   inspector.
// - What it edits, as functions of the settings: `copy` copies the section's part from other
//   settings, `sameEdits` compares it (browsing, such as a search text, is no edit), `isActive`
//   says whether it changes the output.
//
// Constant data; any thread.

#include <array>
#include <string_view>

namespace pluff {

struct ProcessParams;

// In the rows' order.
enum class Section { compress, location, rotate, crop, resize, adjustments, effects, borders, watermark, redact,
                     privacy, rename };

struct SectionRow {
    Section section;
    const char* id;
    const char* title;
    bool bypassable;
    bool hideable;
    void (*copy)(ProcessParams& into, const ProcessParams& from);
    bool (*sameEdits)(const ProcessParams& settings, const ProcessParams& other);
    bool (*isActive)(const ProcessParams& settings);
};

inline constexpr std::size_t sectionCount = 12;

const std::array<SectionRow, sectionCount>& sectionRows();
const SectionRow& sectionRow(Section section);
// The row of a stored identifier; none for an identifier that names no section.
const SectionRow* findSection(std::string_view id);
inline const char* sectionID(Section section) { return sectionRow(section).id; }

} // namespace pluff

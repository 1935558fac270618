/*
 * Finds the text shown for a tag in three steps, of which the first that succeeds wins. A variable
 * tag answers with its own name, untranslated. Otherwise the trimmed name is searched for in a
 * fixed table, and a hit is translated at that moment. A tag found in neither way goes untrimmed
 * to NameTemplate::tokenLabel.
 */
#include "Pluff/Inspector/TagTitles.h"

#include "PluffCore/Naming/NameTemplate.h"

#include <QCoreApplication>

namespace pluff {

namespace {

// `title` is the untranslated source text. QT_TRANSLATE_NOOP just marks it for the translation
// tools; tagTitle() translates it on use, so the constant table does not depend on the language.
struct TitledTag {
    std::string_view name;
    const char* title;
};

// Names compared exactly, braces trimmed. The titles are translated in the "tag" context.
constexpr TitledTag titledTags[] = {
    {"name", QT_TRANSLATE_NOOP("tag", "name")},
    {"original", QT_TRANSLATE_NOOP("tag", "original")},
    {"describe", QT_TRANSLATE_NOOP("tag", "describe")},
    {"index", QT_TRANSLATE_NOOP("tag", "index")},
    {"dimension", QT_TRANSLATE_NOOP("tag", "dimension")},
    {"aspect", QT_TRANSLATE_NOOP("tag", "aspect")},
    {"width", QT_TRANSLATE_NOOP("tag", "width")},
    {"height", QT_TRANSLATE_NOOP("tag", "height")},
    {"date", QT_TRANSLATE_NOOP("tag", "date")},
    {"number", QT_TRANSLATE_NOOP("tag", "number")},
    {"counter", QT_TRANSLATE_NOOP("tag", "number")},
    {"number:3", QT_TRANSLATE_NOOP("tag", "padded number")},
    {"counter:3", QT_TRANSLATE_NOOP("tag", "padded number")},
    {"folder", QT_TRANSLATE_NOOP("tag", "folder")},
    {"preset", QT_TRANSLATE_NOOP("tag", "preset")},
    {"format", QT_TRANSLATE_NOOP("tag", "format")},
    {"year", QT_TRANSLATE_NOOP("tag", "year")},
    {"month", QT_TRANSLATE_NOOP("tag", "month")},
    {"day", QT_TRANSLATE_NOOP("tag", "day")},
    {"time", QT_TRANSLATE_NOOP("tag", "time")},
};

} // namespace

QString tagTitle(std::string_view tag) {
    if (auto name = NameTemplate::variableName(tag)) return QString::fromStdString(*name);
    const std::string trimmed = NameTemplate::tokenName(tag);
    for (const TitledTag& entry : titledTags)
        if (entry.name == trimmed) return QCoreApplication::translate("tag", entry.title);
    return QString::fromStdString(NameTemplate::tokenLabel(tag));
}

} // namespace pluff

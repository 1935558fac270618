#pragma once
// Localised interface texts, looked up by their English text: `localized("Custom")` gives the
// translation from the installed table, or the English text itself when there is none.
//
// A table is a JSON object mapping English texts to translations ({"Custom": "Benutzerdefiniert"}).
// The application installs one at start for the user's language; until then every lookup gives
// the English text. Safe on any thread; installing a table while others look up is allowed.

#include "PluffCore/Base/Json.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pluff {

using StringTable = std::unordered_map<std::string, std::string>;

// The translation of `english`, or `english` when the table holds none (or an empty one).
std::string localized(std::string_view english);

// Replaces the installed table; an empty table brings back plain English.
void setLocalizedStrings(StringTable table);

// Reads a table from JSON: entries whose value is not a text are skipped. Throws
// pluff::Error("decodingFailed", …) when the text is not a JSON object.
StringTable parseStringTable(std::string_view jsonText);

// Installs the table in `file`. A missing or unreadable file leaves the installed table as it was
// and returns false.
bool loadLocalizedStrings(const std::filesystem::path& file);

} // namespace pluff

#pragma once
// Reading values the user defaults hold. The native settings format keeps truth values as the
// texts "true" and "false", so both the typed and the text form count.

#include <QSettings>

#include <optional>

namespace pluff {

// A stored truth value; anything else (absent, a number, other text) is none.
std::optional<bool> storedTruthValue(const QSettings& settings, const char* key);

} // namespace pluff

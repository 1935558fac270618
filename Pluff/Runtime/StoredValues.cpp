#include "Pluff/Runtime/StoredValues.h"

namespace pluff {

std::optional<bool> storedTruthValue(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == "true") return true;
        if (text == "false") return false;
    }
    return std::nullopt;
}

} // namespace pluff

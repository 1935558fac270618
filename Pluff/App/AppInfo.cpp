#include "Pluff/App/AppInfo.h"

namespace pluff {

namespace {
QString orUnknown(const char* text) {
    QString value = QString::fromUtf8(text);
    return value.isEmpty() ? QStringLiteral("?") : value;
}
} // namespace

QString appVersion() { return orUnknown(PLUFF_VERSION); }

#ifndef PLUFF_BUILD
#define PLUFF_BUILD "1"
#endif
QString appBuild() { return orUnknown(PLUFF_BUILD); }

} // namespace pluff

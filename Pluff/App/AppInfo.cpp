/*
 * Supplies the application's version, build and identifier texts and the test-run check from build
 * macros, a constant and the environment.
 */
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
// Used only when the build defines no number; one defined as empty still shows as "?".
#define PLUFF_BUILD "1"
#endif
QString appBuild() { return orUnknown(PLUFF_BUILD); }

} // namespace pluff

namespace pluff {

QString applicationIdentifier() { return QStringLiteral("0D6F1C2A-7B4E-4C8D-9A21-5E3F8B7C6D40"); }

// Being set is enough: an empty value counts too.
bool isTestRun() { return qEnvironmentVariableIsSet(testRunVariable); }

} // namespace pluff

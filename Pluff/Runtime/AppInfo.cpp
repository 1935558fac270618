/*
 * Answers questions about the running application from build-time macros, the settings and the
 * environment. The identifier and the addresses all go through configured(), where a setting takes
 * precedence over the build's value. They come back as plain text; whether an address may be
 * contacted is decided separately by permittedServiceURL.
 */
#include "Pluff/Runtime/AppInfo.h"

#include "Pluff/Runtime/BuildConfiguration.h"
#include "Pluff/Runtime/LoopbackHosts.h"


namespace pluff {

namespace {
QString orUnknown(const char* text) {
    QString value = QString::fromUtf8(text);
    return value.isEmpty() ? QStringLiteral("?") : value;
}

// A key that is present wins even when its value is blank: a setting of spaces yields an empty
// string, not the build default. Only a missing key falls back.
QString configured(const QSettings& settings, const char* key, const char* buildDefault) {
    QVariant value = settings.value(QLatin1String(key));
    if (value.isValid()) return value.toString().trimmed();
    return QString::fromUtf8(buildDefault);
}
} // namespace

QString appVersion() { return orUnknown(PLUFF_VERSION); }
QString appBuild() { return orUnknown(PLUFF_BUILD_NUMBER); }
QString appCopyright() { return QString::fromUtf8(PLUFF_COPYRIGHT).trimmed(); }

// A default QSettings finds its store by the organization and application names, so those must be
// set before this is called.
QString applicationIdentifier() { return applicationIdentifier(QSettings()); }

QString applicationIdentifier(const QSettings& settings) {
    return configured(settings, applicationIdentifierKey, PLUFF_DEFAULT_APPLICATION_IDENTIFIER);
}

QString statisticsBaseURL(const QSettings& settings) {
    return configured(settings, statisticsBaseURLKey, PLUFF_DEFAULT_STATISTICS_BASE_URL);
}

QString updateFeedURL(const QSettings& settings) {
    return configured(settings, updateFeedURLKey, PLUFF_DEFAULT_UPDATE_FEED_URL);
}

QString websiteURL(const QSettings& settings) {
    return configured(settings, websiteURLKey, PLUFF_DEFAULT_WEBSITE_URL);
}

QString manualURL(const QSettings& settings) { return configured(settings, manualURLKey, PLUFF_DEFAULT_MANUAL_URL); }

QString forumURL(const QSettings& settings) { return configured(settings, forumURLKey, PLUFF_DEFAULT_FORUM_URL); }

bool isWebPageLink(const QUrl& link) {
    const QString scheme = link.scheme().toLower();
    return link.isValid() && !link.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

QString effectPackPreviewBaseURL(const QSettings& settings) {
    return configured(settings, effectPackPreviewBaseURLKey, PLUFF_DEFAULT_EFFECT_PACK_PREVIEW_BASE_URL);
}

std::optional<QUrl> permittedServiceURL(const QString& text) {
    // Strict parsing rejects a malformed address instead of repairing it into a different one.
    QUrl url(text.trimmed(), QUrl::StrictMode);
    if (text.trimmed().isEmpty() || !url.isValid() || url.host().isEmpty()) return std::nullopt;
    QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return url;
    if (scheme != QLatin1String("http")) return std::nullopt;
    return loopbackURL(url);
}

// Only the variable's presence counts, so a value of "0" also means a test run.
bool isTestRun() { return qEnvironmentVariableIsSet(testRunVariable); }

} // namespace pluff

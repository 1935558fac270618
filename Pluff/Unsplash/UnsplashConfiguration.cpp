/*
 * Reads the service's key and base addresses from the settings passed in, falling back to built-in
 * values and keeping nothing between calls, and tests whether a link shares a base's origin.
 */
#include "Pluff/Unsplash/UnsplashConfiguration.h"

#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/BuildConfiguration.h"
#include "Pluff/Runtime/UserDefaults.h"

namespace pluff {

namespace {

std::optional<QUrl> baseURL(const QSettings& settings, const char* key, const char* fallback) {
    // A stored value wins even when it is refused: a bad setting gives none, not the fallback.
    const QVariant value = settings.value(QLatin1String(key));
    return permittedServiceURL(value.isValid() ? value.toString() : QString::fromLatin1(fallback));
}

int portOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

} // namespace

std::optional<QString> unsplashAccessKey(const QSettings& settings) {
    const QVariant value = settings.value(QLatin1String(unsplashAccessKeyKey));
    // Trimming comes last, so a stored key of nothing but spaces gives none, not the build's key.
    const QString key = (value.isValid() ? value.toString() : QString::fromUtf8(PLUFF_DEFAULT_UNSPLASH_ACCESS_KEY)).trimmed();
    if (key.isEmpty()) return std::nullopt;
    return key;
}

std::optional<QUrl> unsplashAPIBaseURL(const QSettings& settings) {
    return baseURL(settings, unsplashAPIBaseURLKey, "https://api.unsplash.com");
}

std::optional<QUrl> unsplashImageBaseURL(const QSettings& settings) {
    return baseURL(settings, unsplashImageBaseURLKey, "https://images.unsplash.com");
}

std::optional<QUrl> unsplashWebBaseURL(const QSettings& settings) {
    return baseURL(settings, unsplashWebBaseURLKey, "https://unsplash.com");
}

const QSettings& unsplashSettings() { return *UserDefaults::shared().settings(); }

bool hasOriginOf(const QUrl& link, const QUrl& base) {
    return link.isValid() && !link.host().isEmpty() && link.scheme().toLower() == base.scheme().toLower() &&
           link.host().compare(base.host(), Qt::CaseInsensitive) == 0 && portOf(link) == portOf(base);
}

} // namespace pluff

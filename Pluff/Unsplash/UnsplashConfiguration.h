#pragma once
// Where the stock-photo service lives and the key it is used with.
//
// - The access key is the application's client identifier at the service, not a secret of the
//   user's: the setting "PFUnsplashKey", else the key the build was configured with
//   (-DPLUFF_UNSPLASH_ACCESS_KEY=…, empty in the repository). Without a key the feature is
//   hidden. It is kept as plain text and never logged.
// - The service's API, its image host and its web site are the settings "unsplashAPIBaseURL",
//   "unsplashImageBaseURL" and "unsplashWebBaseURL", by default the service's https hosts; a value
//   that permittedServiceURL() refuses (plain http off this machine, another scheme) gives none,
//   and nothing is sent there.
// - Links the service hands out (photo files, download reports) are followed only when their
//   scheme, host and port are the configured base's.
// Main thread (the settings object is not shared across threads).

#include <QSettings>
#include <QString>
#include <QUrl>

#include <optional>

namespace pluff {

inline constexpr const char* unsplashAccessKeyKey = "PFUnsplashKey";
inline constexpr const char* unsplashAPIBaseURLKey = "unsplashAPIBaseURL";
inline constexpr const char* unsplashImageBaseURLKey = "unsplashImageBaseURL";
inline constexpr const char* unsplashWebBaseURLKey = "unsplashWebBaseURL";

// The key, trimmed; none when it is empty.
std::optional<QString> unsplashAccessKey(const QSettings& settings);
std::optional<QUrl> unsplashAPIBaseURL(const QSettings& settings);
std::optional<QUrl> unsplashImageBaseURL(const QSettings& settings);
std::optional<QUrl> unsplashWebBaseURL(const QSettings& settings);

// The application's own settings, for the feature's defaults.
const QSettings& unsplashSettings();

// Whether the link has exactly the base's scheme, host and port (the scheme's default port when
// neither gives one).
bool hasOriginOf(const QUrl& link, const QUrl& base);

} // namespace pluff

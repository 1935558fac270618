#pragma once
// Facts about the running application: its version and build texts, its identifier for the usage
// statistics and crash reports, the addresses of the services it may talk to, and whether it runs
// inside the test harness.
//
// - The build number is the commit count of the checkout the build was configured in ("0" when
//   built outside one).
// - The identifier and the service addresses come from the build configuration; a setting of the
//   same name ("applicationIdentifier", "statisticsBaseURL", "updateFeedURL",
//   "effectPackPreviewBaseURL") overrides each, so tests and distributors can point them elsewhere.

#include <QSettings>
#include <QString>
#include <QUrl>

#include <optional>

namespace pluff {

// The short version ("0.1.0"), or "?" when none is known.
QString appVersion();
// The build number ("1234"), or "?" when none is known.
QString appBuild();
// The copyright line of the build configuration; empty when it sets none.
QString appCopyright();

inline constexpr const char* applicationIdentifierKey = "applicationIdentifier";
inline constexpr const char* statisticsBaseURLKey = "statisticsBaseURL";
inline constexpr const char* updateFeedURLKey = "updateFeedURL";
// The maker's website, opened from the About window and the Help menu.
inline constexpr const char* websiteURLKey = "websiteURL";
// The product's online manual (path "/pluff-docs") and its forum category (path "/c/pluff/70"),
// opened from the Help menu.
inline constexpr const char* manualURLKey = "manualURL";
inline constexpr const char* forumURLKey = "forumURL";
inline constexpr const char* effectPackPreviewBaseURLKey = "effectPackPreviewBaseURL";

// The application's identifier, a UUID text the statistics and crash reports carry: the setting
// in the application's own settings, else the build's.
QString applicationIdentifier();
QString applicationIdentifier(const QSettings& settings);
// The statistics service's base address ("https://host") and the update feed's address, as
// configured; empty when there is none.
QString statisticsBaseURL(const QSettings& settings);
QString updateFeedURL(const QSettings& settings);
QString websiteURL(const QSettings& settings);
QString manualURL(const QSettings& settings);
QString forumURL(const QSettings& settings);

// Whether a link may be handed to the browser: http or https with a host. Files, scripts and
// other schemes are never opened from a link the program did not make itself.
bool isWebPageLink(const QUrl& link);
// The base address under which downloadable effect packs are previewed; empty when there is none.
QString effectPackPreviewBaseURL(const QSettings& settings);

// The address when the program may talk to it: an https URL with a host, or plain http to this
// computer (Runtime/LoopbackHosts.h: a loopback address, or "localhost" where it stands only for
// such addresses, replaced by the address it stands for). Anything else (empty, other schemes,
// plain http elsewhere) is none, and nothing is sent.
std::optional<QUrl> permittedServiceURL(const QString& text);

// The environment variable our test harness sets for tests that run the application's start-up
// in their own process. While it is set, the launch leaves the machine alone: no removal of old
// settings or temporary files, no watched-folder engine, and the Welcome window does not open by
// itself.
inline constexpr const char* testRunVariable = "PLUFF_TEST_RUN";
bool isTestRun();

} // namespace pluff

#pragma once
// The check for new versions: a reader of the update feed (an appcast: RSS items with a build
// number). Nothing is downloaded or run; a newer version is offered with a link to its page.
//
// - The feed's address is "updateFeedURL" (AppInfo.h); a missing or not permitted address is a
//   failed start, tried again at the next check. No address is how a build without updates is
//   made, and is logged at debug level only; an address that is not permitted is an error,
//   "Couldn't start the updater: …".
// - Each check is a GET of the feed with the feed parameters as query items, in order: "beta"
//   ("1" when "checkBetaUpdatesKey" is on), "internal" (the integer "KXUpdaterChecksForInternalUpdates",
//   0 when absent) and "companyId" (the setting "companyIdentifier"). Only while the user agreed to
//   share usage data ("shareUsageDataKey") the machine's profile follows (AppStats.h facts).
// - Feed items: <item> with <title>, <link> (the release page) and a build number in a "version"
//   element or an <enclosure> "version" attribute (any namespace); "shortVersionString" likewise.
//   The newest item above our build number (`appBuild()`) is the update.
// - The feed comes as a transfer (Runtime/HttpTransfer.h) that ends when nothing has moved for 60
//   seconds, after 120 seconds in all or past 10 MiB; up to 5 redirects to permitted addresses are
//   followed. A feed that is cut short, too large or late, or that comes with a status outside
//   200–299, ends the check with the reason.
// - Main thread.

#include "Pluff/Runtime/SettingKey.h"
#include "Pluff/Runtime/ShellServices.h"
#include "Pluff/Runtime/Timers.h"
#include "Pluff/Telemetry/AppStats.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace pluff {

class UserDefaults;

struct AppcastItem {
    QString title;
    QString shortVersion; // "1.4", may be empty
    long long build = 0;
    QUrl link;            // the release page; opened only when http(s)
};

// The feed's items that carry a build number; throws pluff::Error("invalidFeed", …) when the text
// is not an RSS feed.
std::vector<AppcastItem> parseAppcast(const QByteArray& xml);
// The item with the highest build above `currentBuild`, if any.
std::optional<AppcastItem> newestUpdate(const std::vector<AppcastItem>& items, long long currentBuild);

using FeedParameters = QList<std::pair<QString, QString>>;

class AppUpdater : public QObject, public UpdateChecker {
    Q_OBJECT
public:
    static constexpr SettingKey<long long> internalUpdatesKey{"KXUpdaterChecksForInternalUpdates", 0};
    static constexpr const char* companyIdentifierKey = "companyIdentifier";
    static constexpr const char* defaultCompanyIdentifier = "7f40d2a9-b15c-4e83-92d6-3ca81e5b0f67";

    struct Options {
        UserDefaults* defaults = nullptr;          // none: the shared settings
        QNetworkAccessManager* network = nullptr;  // none: one of its own
        std::shared_ptr<const MachineFacts> facts; // none: this machine's
        std::optional<long long> currentBuild;     // none: appBuild()
        TimerSource* timers = nullptr;             // what times the feed's transfer; none: Qt's timers
    };

    static AppUpdater& shared();
    explicit AppUpdater(Options options, QObject* parent = nullptr);

    void checkForUpdates(bool inBackground) override;
    FeedParameters feedParameters() const;
    bool isStarted() const { return started_; }

signals:
    void updateFound(const pluff::AppcastItem& item, bool userInitiated);
    void noUpdateFound(bool userInitiated);
    void checkEnded(const QString& error, bool userInitiated);

private:
    bool startUpdater();

    UserDefaults* defaults_;
    QNetworkAccessManager* network_;
    std::shared_ptr<const MachineFacts> facts_;
    long long currentBuild_;
    TimerSource* timers_;
    bool started_ = false;
    QUrl feed_;
};

} // namespace pluff

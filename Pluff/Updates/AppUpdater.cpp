/*
 * Fetches an RSS feed over the network and reports by signal whether it lists a build above the
 * running one. A check first fixes the feed address through startUpdater(), adds feedParameters()
 * to its query and starts a transfer; the transfer's callback hands the body to parseAppcast() and
 * the items to newestUpdate(). The outcome comes later as a single signal: updateFound,
 * noUpdateFound or checkEnded. The two parsing functions hold no state, so they can be used
 * without an AppUpdater.
 */
#include "Pluff/Updates/AppUpdater.h"

#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/HttpTransfer.h"
#include "Pluff/Runtime/Logging.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Telemetry/AppTracking.h"
#include "PluffCore/Base/Error.h"

#include <QNetworkAccessManager>
#include <QUrlQuery>
#include <QXmlStreamReader>

namespace pluff {

namespace {
Logger updatesLog() { return appLogger("Updates"); }
// In order: 10 * 2^20 = 10,485,760 bytes, 60 seconds without movement, 120 seconds in all, no
// timer source, 5 redirects. The null timer source is a placeholder that checkForUpdates()
// replaces in its own copy. The size is also written out in the "larger than 10 MB" message, so
// change both together.
constexpr TransferLimits feedLimits{qint64(10) << 20, std::chrono::seconds(60), std::chrono::seconds(120), nullptr, 5};
} // namespace

// One forward pass: `item` is set only between an <item> tag and its end, so a <title> or <link>
// of the channel itself is passed over. Names are compared without their namespace prefix.
std::vector<AppcastItem> parseAppcast(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    std::vector<AppcastItem> items;
    bool sawFeed = false;
    std::optional<AppcastItem> item;
    // Kept apart from item->build, whose default of 0 couldn't be told from a feed that really
    // says 0.
    std::optional<long long> build;
    // " 120 " gives 120; "1.4", "-3", empty text and a number too large for long long give
    // nothing.
    auto readBuild = [](const QString& text) -> std::optional<long long> {
        bool ok = false;
        long long value = text.trimmed().toLongLong(&ok);
        return ok && value >= 0 ? std::optional<long long>(value) : std::nullopt;
    };
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            QStringView name = reader.name();
            if (name == u"rss" || name == u"channel") sawFeed = true;
            if (name == u"item") {
                item = AppcastItem{};
                build.reset();
            } else if (item) {
                // readElementText() moves the reader on to the end tag, so only one branch may run
                // per start tag. A child element inside one of these texts is a reader error,
                // which makes the whole feed unreadable below.
                if (name == u"title") item->title = reader.readElementText().trimmed();
                else if (name == u"link") item->link = QUrl(reader.readElementText().trimmed());
                else if (name == u"version") build = readBuild(reader.readElementText());
                else if (name == u"shortVersionString") item->shortVersion = reader.readElementText().trimmed();
                else if (name == u"enclosure") {
                    for (const auto& attribute : reader.attributes()) {
                        // The attribute only fills a gap, while a <version> element assigns
                        // outright, so a readable element wins whichever comes first. With an
                        // element of 130 and an attribute of 125, both orders end at 130.
                        if (attribute.name() == u"version" && !build) build = readBuild(attribute.value().toString());
                        if (attribute.name() == u"shortVersionString" && item->shortVersion.isEmpty())
                            item->shortVersion = attribute.value().toString().trimmed();
                    }
                }
            }
        } else if (reader.isEndElement() && reader.name() == u"item" && item) {
            // An item without a readable build can't be compared with ours, so it is dropped
            // without failing the feed.
            if (build) {
                item->build = *build;
                items.push_back(*item);
            }
            item.reset();
        }
    }
    // Well-formed XML that has neither <rss> nor <channel> is refused too, and an error partway
    // discards the items already collected. A feed with no items is valid and returns an empty
    // list, which ends as "no update".
    if (reader.hasError() || !sawFeed)
        throw Error("invalidFeed", "The update feed couldn’t be read.");
    return items;
}

std::optional<AppcastItem> newestUpdate(const std::vector<AppcastItem>& items, long long currentBuild) {
    std::optional<AppcastItem> newest;
    // The feed needn't be sorted. With a current build of 120 and items 118, 130, 125 and 130, the
    // first 130 is returned: both comparisons are strict, so our own build is never offered and a
    // tie keeps the earlier item.
    for (const auto& item : items)
        if (item.build > currentBuild && (!newest || item.build > newest->build)) newest = item;
    return newest;
}

AppUpdater& AppUpdater::shared() {
    static AppUpdater* instance = new AppUpdater(Options{}); // lives as long as the process
    return *instance;
}

// Objects passed in through `options` as plain pointers are not owned here and must outlive the
// updater; a network manager made here is its child. An appBuild() that isn't a number becomes 0,
// and then any feed build from 1 up counts as newer.
AppUpdater::AppUpdater(Options options, QObject* parent)
    : QObject(parent), defaults_(options.defaults ? options.defaults : &UserDefaults::shared()),
      network_(options.network ? options.network : new QNetworkAccessManager(this)),
      facts_(options.facts ? std::move(options.facts) : std::make_shared<SystemMachineFacts>()),
      currentBuild_(options.currentBuild ? *options.currentBuild : appBuild().toLongLong()), timers_(options.timers) {}

FeedParameters AppUpdater::feedParameters() const {
    FeedParameters parameters;
    parameters.append({QStringLiteral("beta"), defaults_->read(AppTracking::checkBetaUpdatesKey)
                                                   ? QStringLiteral("1")
                                                   : QStringLiteral("0")});
    parameters.append({QStringLiteral("internal"), QString::number(defaults_->read(internalUpdatesKey))});
    // A setting that is absent, empty or only blanks falls back to the default identifier, so the
    // item is never sent empty.
    QString company = defaults_->value(companyIdentifierKey).toString().trimmed();
    parameters.append({QStringLiteral("companyId"), company.isEmpty() ? QString::fromLatin1(defaultCompanyIdentifier) : company});
    // The machine's profile travels only with the user's consent to share usage data.
    if (defaults_->read(AppTracking::consentKey)) {
        AppStats stats = makeStats({}, "direct", false, *facts_);
        auto add = [&](const char* key, const std::string& value) {
            parameters.append({QString::fromLatin1(key), QString::fromStdString(value)});
        };
        add("appVersion", stats.appVersion);
        add("osVersion", stats.osVersion);
        add("arch", stats.arch);
        add("platform", stats.platform);
        add("processorCount", std::to_string(stats.processorCount));
        add("processorName", stats.processorName);
        add("model", stats.model);
        add("physicalMemory", std::to_string(stats.physicalMemory));
        add("screenResolution", stats.screenResolution);
        add("country", stats.country);
        add("language", stats.language);
    }
    return parameters;
}

bool AppUpdater::startUpdater() {
    // Once an address has been accepted it stays for the life of the object, and later changes to
    // the setting aren't read. Until then each call reads the setting afresh.
    if (started_) return true;
    QString address = updateFeedURL(*defaults_->settings());
    std::optional<QUrl> feed = permittedServiceURL(address);
    if (!feed) {
        // A build without a feed is the usual case, not a failure: it is said only in a verbose log.
        if (address.trimmed().isEmpty()) {
            updatesLog().debug("No update feed is configured: updates are not checked.");
            return false;
        }
        updatesLog().error("Couldn't start the updater: The update feed address “" + address.toStdString() +
                           "” isn’t a secure (https) address.");
        return false;
    }
    feed_ = *feed;
    started_ = true;
    return true;
}

void AppUpdater::checkForUpdates(bool inBackground) {
    if (!startUpdater()) {
        // Asked for by the user: say why nothing happens rather than nothing at all.
        if (!inBackground) {
            // startUpdater() returns only false, so the address is read again to tell a missing
            // one from one that isn't permitted. This signal is emitted before checkForUpdates()
            // returns, so receivers must be connected beforehand.
            const bool none = updateFeedURL(*defaults_->settings()).trimmed().isEmpty();
            emit checkEnded(none ? tr("Updates aren’t set up in this build.")
                                 : tr("The update feed address isn’t a secure (https) address."),
                            true);
        }
        return;
    }
    bool userInitiated = !inBackground;
    QUrl url = feed_;
    // Starting from the URL's own query keeps items already in the feed address and puts ours
    // after them. The work is done on a copy; writing to feed_ would add the parameters again at
    // each check.
    QUrlQuery query(url);
    for (const auto& [key, value] : feedParameters()) query.addQueryItem(key, value);
    url.setQuery(query);
    TransferLimits limits = feedLimits;
    limits.timers = timers_;
    auto* transfer = new Transfer(
        *network_, QNetworkRequest(url), limits,
        [this, userInitiated](TransferResult result) {
            QString problem;
            std::optional<AppcastItem> update;
            // The failures with a message of their own are tested before the general !succeeded()
            // case, which would otherwise take them. From here on, a non-empty `problem` is what
            // marks the check as failed.
            if (result.failure == TransferResult::Failure::damaged) {
                problem = tr("The update feed came cut short, so it couldn’t be read.");
            } else if (result.failure == TransferResult::Failure::tooLarge) {
                problem = tr("The update feed is larger than 10 MB, so it wasn’t read.");
            } else if (result.failure == TransferResult::Failure::timedOut) {
                problem = tr("The update feed took too long to come.");
            } else if (!result.succeeded()) {
                // The transfer's own error text is preferred; without one the status is shown, as
                // in "answered 404", or 0 when there was no status.
                problem = result.errorText.isEmpty()
                              ? tr("The update feed’s server answered %1.").arg(result.status.value_or(0))
                              : result.errorText;
            } else {
                // A feed that can't be parsed is turned into an ordinary problem here, so the
                // pluff::Error doesn't leave the callback and the check still ends with a signal.
                try {
                    update = newestUpdate(parseAppcast(result.body), currentBuild_);
                    updatesLog().debug("Loaded the update feed");
                } catch (const Error& error) {
                    problem = QString::fromStdString(error.message());
                }
            }
            if (!problem.isEmpty()) {
                updatesLog().notice("Update check ended: " + problem.toStdString());
                emit checkEnded(problem, userInitiated);
            } else if (update) {
                emit updateFound(*update, userInitiated);
            } else {
                updatesLog().debug("No update found");
                emit noUpdateFound(userInitiated);
            }
        },
        {}, this);
    transfer->setDeleteWhenDone();
}

} // namespace pluff

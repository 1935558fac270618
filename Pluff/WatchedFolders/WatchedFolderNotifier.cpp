/*
 * Shows batch summaries and folder problems as desktop notifications over the session bus, and
 * acts when one is clicked. Each post goes through notify, which waits in whenReady for the
 * service's capabilities and later hands the notification's number to a callback. Those numbers
 * link the service's signals back to a summary's files or to a folder with a problem. A problem
 * keeps one note per folder, so later messages replace it and clearProblem can close it, even
 * while a post is still unanswered.
 */
#include "Pluff/WatchedFolders/WatchedFolderNotifier.h"

#include "Pluff/Export/FileManager.h"
#include "Pluff/Runtime/ShellRequests.h"
#include "PluffCore/Base/Localized.h"
#include "PluffCore/Base/Values.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <limits>

namespace pluff {

namespace {

// Sent with the notification and compared in actionInvoked. Under the desktop notification
// standard this key stands for a click on the notification itself.
constexpr const char* defaultAction = "default";

// A localised sentence with its number ("%lld") and its text ("%@") put in.
QString sentence(const char* english, std::int64_t number, const QString& text = {}) {
    QString format = QString::fromStdString(localized(english));
    // The number goes in before the text, so a folder whose name contains "%lld" keeps it. A
    // sentence without a placeholder ignores that argument, which is why problemTitle can pass 0.
    format.replace(QLatin1String("%lld"), QString::number(number));
    format.replace(QLatin1String("%@"), text);
    return format;
}

} // namespace

std::shared_ptr<WatchedFolderNotifier> WatchedFolderNotifier::shared() {
    // Kept to the end of the process, past the application object and the bus connection.
    static const auto* notifier = new std::shared_ptr<WatchedFolderNotifier>(
        std::make_shared<WatchedFolderNotifier>(QDBusConnection::sessionBus()));
    return *notifier;
}

WatchedFolderNotifier::WatchedFolderNotifier(QDBusConnection bus, std::shared_ptr<FileManager> fileManager,
                                             QObject* parent)
    : QObject(parent), m_bus(std::move(bus)),
      m_fileManager(fileManager ? std::move(fileManager) : desktopFileManager()) {
    // Without a bus there are no signals to wait for, and whenReady answers each post with
    // nothing.
    if (!m_bus.isConnected()) return;
    // Naming the service makes the bus deliver only the signals its owner sends.
    m_bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                  QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint,QString)));
    m_bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                  QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint,uint)));
}

WatchedFolderNotifier::~WatchedFolderNotifier() = default;

QString WatchedFolderNotifier::summaryBody(const WatchedFolderBatch& batch) {
    QStringList sentences;
    if (batch.processed >= 1) {
        // Clamped before the cast, as a count above the signed maximum would turn negative.
        const auto bytes = std::min<std::uint64_t>(batch.bytesSaved, std::numeric_limits<std::int64_t>::max());
        const QString saved = QString::fromStdString(binaryString(static_cast<std::int64_t>(bytes)));
        sentences << (batch.processed == 1 ? sentence("Pluffed 1 image, saved %@.", 1, saved)
                                           : sentence("Pluffed %lld images, saved %@.", batch.processed, saved));
    }
    if (batch.failed >= 1) {
        sentences << (batch.failed == 1 ? sentence("1 image couldn’t be processed.", 1)
                                        : sentence("%lld images couldn’t be processed.", batch.failed));
        // Given only when every failure had the same reason: one with a reason followed by one
        // without counts as different, and only the count is told.
        if (const auto reason = batch.sharedFailureReason()) sentences << QString::fromStdString(*reason);
    }
    return sentences.join(QLatin1Char(' '));
}

QString WatchedFolderNotifier::problemTitle(const std::string& folderName, bool stillWatching) {
    if (stillWatching) return sentence("Pluff can’t save images from “%@”", 0, QString::fromStdString(folderName));
    return sentence("Pluff stopped watching “%@”", 0, QString::fromStdString(folderName));
}

void WatchedFolderNotifier::summarizeBatch(const WatchedFolderBatch& batch, const std::string& folderName,
                                           bool notifiesWhenProcessed) {
    if (!notifiesWhenProcessed && batch.failed <= 0) return;
    // Only the first revealedOutputLimit files are kept, which bounds what a click reveals and
    // what is held for each notification.
    std::vector<std::filesystem::path> outputs(
        batch.outputURLs.begin(),
        batch.outputURLs.begin() + std::ptrdiff_t(std::min(batch.outputURLs.size(), revealedOutputLimit)));
    // Built before `outputs` moves into the callback below, since it asks whether there are any. A
    // batch of failures alone offers nothing to open.
    Notice notice{QString::fromStdString(folderName), summaryBody(batch), "transfer.complete", !outputs.empty()};
    // Replacing 0 means a new notification, so summaries do not overwrite each other. The files
    // are remembered only once the service has given a number.
    notify(notice, 0, [this, outputs = std::move(outputs)](std::optional<std::uint32_t> id) {
        if (id && *id != 0 && !outputs.empty()) m_summaryOutputs[*id] = outputs;
    });
}

void WatchedFolderNotifier::postProblem(const std::string& message, const Uuid& folder, const std::string& folderName,
                                        bool stillWatching) {
    if (auto shown = m_shownProblems.find(folder); shown != m_shownProblems.end() && shown->second == message) return;
    // Marked before the service answers: without one, the same problem is not tried again until
    // the folder reports another status.
    m_shownProblems[folder] = message;
    sendProblem(folder, Notice{problemTitle(folderName, stillWatching), QString::fromStdString(message), "transfer.error", true});
}

void WatchedFolderNotifier::sendProblem(const Uuid& folder, const Notice& notice) {
    ProblemNote& note = m_problemNotes[folder];
    if (note.sending) {
        // One post at a time per folder, so the newer one can replace what the first one shows.
        note.next = notice;
        note.closeWhenSent = false;
        return;
    }
    // Set before notify, because without a bus the callback runs inside that call; set afterwards,
    // the flag would stay true and block the folder's later posts.
    note.sending = true;
    notify(notice, note.id, [this, folder](std::optional<std::uint32_t> id) {
        auto found = m_problemNotes.find(folder);
        if (found == m_problemNotes.end()) return;
        ProblemNote& note = found->second;
        note.sending = false;
        if (id && *id != 0) {
            // The service may answer with another number than the one to be replaced: with 7 shown
            // and 9 returned, 7 is forgotten and 9 leads to the folder. A failed post leaves the
            // earlier number in place.
            if (note.id != 0 && note.id != *id) m_problemIDs.erase(note.id);
            note.id = *id;
            m_problemIDs[*id] = folder;
        }
        // The problem was cleared while the post was under way, when its number was not yet known;
        // now it can be closed.
        if (note.closeWhenSent) {
            if (note.id != 0) close(note.id);
            m_problemNotes.erase(found);
        } else if (note.next) {
            // Taken out before sending; left in place, the same notice would be sent again after
            // every answer.
            const Notice next = *std::exchange(note.next, std::nullopt);
            sendProblem(folder, next);
        }
    });
}

void WatchedFolderNotifier::clearProblem(const Uuid& folder) {
    // Forgetting the message first lets the same problem be shown again later. A folder with no
    // problem marked needs nothing closed.
    if (m_shownProblems.erase(folder) == 0) return;
    auto found = m_problemNotes.find(folder);
    if (found == m_problemNotes.end()) return;
    ProblemNote& note = found->second;
    if (note.sending) {
        note.next.reset();
        note.closeWhenSent = true;
        return;
    }
    if (note.id != 0) close(note.id);
    m_problemNotes.erase(found);
}

void WatchedFolderNotifier::close(std::uint32_t id) {
    // Removed before the service confirms, so the closing signal that follows finds no problem
    // under this number. The caller removes the folder's note.
    m_problemIDs.erase(id);
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                          QString::fromLatin1(interface),
                                                          QStringLiteral("CloseNotification"));
    message << uint(id);
    m_bus.send(message);
}

// Calls `send` at once when the capabilities are known or there is no bus; otherwise it queues it,
// and all waiting posts share one request, answered in the order they came.
void WatchedFolderNotifier::whenReady(std::function<void(std::optional<Capabilities>)> send) {
    if (m_capabilities) return send(*m_capabilities);
    if (!m_bus.isConnected()) return send(std::nullopt);
    m_waiting.push_back(std::move(send));
    if (m_askingCapabilities) return;
    m_askingCapabilities = true;
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                          QString::fromLatin1(interface),
                                                          QStringLiteral("GetCapabilities"));
    // The limit is 10,000 milliseconds; after that the reply is invalid and the waiting posts get
    // nothing. As a child of the notifier, the watcher goes with it.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_askingCapabilities = false;
        QDBusPendingReply<QStringList> reply = *watcher;
        // Without a service the answer is not kept: one that starts later is asked next time.
        if (reply.isValid()) {
            const QStringList listed = reply.value();
            m_capabilities = Capabilities{listed.contains(QLatin1String("actions")),
                                          listed.contains(QLatin1String("body-markup"))};
        }
        // The list is emptied before the calls, because a failed post may send the folder's next
        // notice, which queues here again and would otherwise change the vector being walked. The
        // asking flag is already down, so that notice starts a new request.
        for (auto& send : std::exchange(m_waiting, {})) send(m_capabilities);
    });
}

void WatchedFolderNotifier::notify(const Notice& notice, std::uint32_t replaces,
                                   std::function<void(std::optional<std::uint32_t>)> done) {
    whenReady([this, notice, replaces, done = std::move(done)](std::optional<Capabilities> capabilities) {
        if (!capabilities) return done(std::nullopt);
        QStringList actionList;
        // Actions go as pairs of key and label.
        if (capabilities->actions && notice.activates)
            actionList << QString::fromLatin1(defaultAction) << QStringLiteral("Open");
        // A service that reads markup would take "<" in a message as a tag, so "a<b" is sent as
        // "a&lt;b"; one that does not would show the escape itself.
        const QString body = capabilities->bodyMarkup ? notice.body.toHtmlEscaped() : notice.body;
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(desktopEntry));
        hints.insert(QStringLiteral("category"), QString::fromLatin1(notice.category));
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                              QString::fromLatin1(interface), QStringLiteral("Notify"));
        // The order and types are fixed by the Notify call: name, replaced number, icon, title,
        // body, actions, hints, timeout. The casts choose the D-Bus types, and -1 leaves the
        // duration to the service.
        message << QStringLiteral("Pluff") << uint(replaces) << QString::fromLatin1(desktopEntry) << notice.title
                << body << actionList << hints << int(-1);
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 10000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done] {
            watcher->deleteLater();
            QDBusPendingReply<uint> reply = *watcher;
            done(reply.isValid() ? std::optional<std::uint32_t>(reply.value()) : std::nullopt);
        });
    });
}

void WatchedFolderNotifier::actionInvoked(uint id, const QString& action) {
    if (action != QLatin1String(defaultAction)) return;
    // A summary's number leads to its files and a problem's number to the settings; a number in
    // neither map is ignored.
    if (auto outputs = m_summaryOutputs.find(id); outputs != m_summaryOutputs.end()) {
        m_fileManager->revealFiles(outputs->second);
    } else if (m_problemIDs.contains(id)) {
        openSettings(SettingsTab::watchedFolders);
    }
}

void WatchedFolderNotifier::notificationClosed(uint id, uint) {
    // Frees the file list whatever the reason for closing, which is the unused second argument.
    m_summaryOutputs.erase(id);
    auto problem = m_problemIDs.find(id);
    if (problem == m_problemIDs.end()) return;
    // Closed by the user or the service: the folder's next problem is a new notification. The
    // problem stays shown until the folder reports another status.
    if (auto note = m_problemNotes.find(problem->second); note != m_problemNotes.end() && note->second.id == id)
        note->second.id = 0;
    m_problemIDs.erase(problem);
}

} // namespace pluff

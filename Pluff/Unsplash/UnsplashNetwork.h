#pragma once
// The one network session of the stock-photo feature: searches, download reports, photo
// downloads and the search window's images all go through it.
//
// - No cookies are kept or sent, redirects are never followed, and answers are cached in memory
//   only (64 MiB, least recently used first out; nothing on disk), so nothing of a search outlives
//   the process.
// - A transfer ends when no data has moved for its idle time-out (60 s by default) or when its
//   overall limit has passed (120 s), when its answer grows past its size limit (the answer as
//   decoded, so a small compressed body that inflates past it counts, and reading stops there), or
//   when it is aborted. Its completion then runs once on the main thread, unless the transfer
//   object was destroyed first.
// - An answer counts only when it came whole: its body as long as its Content-Length said, and a
//   compressed body (gzip or deflate, which is all a request offers) decoded to its end. A body cut
//   short, a damaged or unfinished compressed stream, or an encoding that was not offered ends as
//   `damaged`, with no body.
// - Qt holds only a little of an answer ahead of what the transfer has read, so a large answer is
//   never gathered in memory before it is refused.
// - Headers are never logged. Main thread.

#include "Pluff/Runtime/Timers.h"

#include <QAbstractNetworkCache>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class QNetworkReply;

namespace pluff {

// A cache of answers in memory with a byte capacity; an answer larger than a twentieth of it is
// not kept.
class MemoryNetworkCache final : public QAbstractNetworkCache {
    Q_OBJECT
public:
    explicit MemoryNetworkCache(qint64 capacity, QObject* parent = nullptr);
    ~MemoryNetworkCache() override;

    QNetworkCacheMetaData metaData(const QUrl& url) override;
    void updateMetaData(const QNetworkCacheMetaData& metaData) override;
    QIODevice* data(const QUrl& url) override;
    bool remove(const QUrl& url) override;
    qint64 cacheSize() const override { return m_size; }
    QIODevice* prepare(const QNetworkCacheMetaData& metaData) override;
    void insert(QIODevice* device) override;

public slots:
    void clear() override;

private:
    struct Entry {
        QNetworkCacheMetaData metaData;
        QByteArray body;
    };
    void touch(const QUrl& url);
    void evictBeyondCapacity();

    qint64 m_capacity;
    qint64 m_size = 0;
    QHash<QUrl, Entry> m_entries;
    std::list<QUrl> m_recency; // most recent last
    QHash<QIODevice*, QNetworkCacheMetaData> m_pending;
};

inline constexpr qint64 unsplashCacheCapacity = qint64(64) << 20;

// The shared session, made on first use.
QNetworkAccessManager& unsplashNetwork();
// A session set up the same way (for tests, which keep their own).
std::unique_ptr<QNetworkAccessManager> makeUnsplashNetwork();

struct TransferLimits {
    qint64 maximumBytes = qint64(10) << 20; // of the body as decoded
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    std::chrono::milliseconds totalTimeout = std::chrono::seconds(120);
    TimerSource* timers = nullptr; // what measures the two times; none: Qt's timers
};

struct TransferResult {
    enum class Failure {
        none,
        network,   // no answer came: the connection failed, or closed before the answer's head
        timedOut,  // nothing moved for the idle time-out, or the overall limit passed
        tooLarge,  // the body, as decoded, grew past the size limit
        notStored, // the sink refused a piece
        damaged,   // an answer came, but its body was cut short or its compression is unreadable
    };
    Failure failure = Failure::none;
    std::optional<int> status;        // the HTTP status, when an HTTP answer came
    QList<std::pair<QByteArray, QByteArray>> headers; // the answer's header lines
    QByteArray body;                  // empty when a sink took the body
    int networkError = 0;             // QNetworkReply::NetworkError (5 for a transfer ended here)

    // The value of the first header of that name, compared without regard to case.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// One GET through a session. `sink`, when given, takes the body piece by piece instead of
// `TransferResult::body`; its false ends the transfer as `notStored`. Destroying the object aborts
// the transfer without its completion.
class Transfer final : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<bool(const QByteArray& piece)>;
    Transfer(QNetworkAccessManager& network, QNetworkRequest request, TransferLimits limits,
             std::function<void(TransferResult)> done, Sink sink = {}, QObject* parent = nullptr);
    ~Transfer() override;

    // The transfer goes by itself once its completion has run (at once when it has).
    void setDeleteWhenDone();

    // How much of an answer Qt reads ahead of the transfer.
    static constexpr qint64 readAheadBytes = qint64(256) << 10;

private:
    class Decoder;

    void headReceived();
    void received();
    // The body as decoded; false when the transfer stopped.
    bool take(const char* data, qsizetype size);
    void stop(TransferResult::Failure failure);
    void finished();

    QPointer<QNetworkReply> m_reply;
    TransferLimits m_limits;
    std::function<void(TransferResult)> m_done;
    Sink m_sink;
    TransferResult m_result;
    std::unique_ptr<Decoder> m_decoder;
    qint64 m_rawBytes = 0;  // as they came
    qint64 m_received = 0;  // as decoded
    std::unique_ptr<SingleShotTimer> m_idle;
    std::unique_ptr<SingleShotTimer> m_total;
    bool m_deleteWhenDone = false;
    bool m_finished = false;
};

} // namespace pluff

#pragma once
// The one network session of the stock-photo feature: searches, download reports, photo
// downloads and the search window's images all go through it, each as a transfer
// (Runtime/HttpTransfer.h: 60 s idle, 120 s in all, 10 MiB unless said otherwise).
//
// - No cookies are kept or sent, redirects are never followed, and answers are cached in memory
//   only (64 MiB, least recently used first out; nothing on disk), so nothing of a search outlives
//   the process.
// - Main thread.

#include "Pluff/Runtime/HttpTransfer.h"

#include <QAbstractNetworkCache>
#include <QByteArray>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <list>
#include <memory>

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

} // namespace pluff

/*
 * Provides the network session and the memory cache behind it. For an answer worth keeping, the
 * session calls prepare, writes the body into the device it gets and hands that device to insert,
 * which stores the bytes and evicts old entries; remove drops a device whose answer never
 * finished. Entries, recency list and byte total describe the same set and must change together. A
 * device stays owned by m_pending until insert or remove takes it out.
 */
#include "Pluff/Unsplash/UnsplashNetwork.h"

#include <QBuffer>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>

namespace pluff {

// MARK: - Memory cache

namespace {

// A prepared answer's bytes, kept only up to the size an entry may have: the rest of a larger
// answer is not gathered just to be thrown away.
class BoundedBuffer final : public QBuffer {
public:
    explicit BoundedBuffer(qint64 limit) : m_limit(limit) {}
    bool overflowed() const { return m_overflowed; }

protected:
    // Reports the full length even when dropping the bytes, so the writer sees no error and the
    // answer still reaches its reader. Once overflowed, the buffer stays so, and insert discards
    // it.
    qint64 writeData(const char* data, qint64 length) override {
        if (!m_overflowed && size() + length > m_limit) {
            m_overflowed = true;
            buffer().clear();
            buffer().squeeze();
        }
        if (m_overflowed) return length; // taken, and dropped
        return QBuffer::writeData(data, length);
    }

private:
    qint64 m_limit;
    bool m_overflowed = false;
};

} // namespace

MemoryNetworkCache::MemoryNetworkCache(qint64 capacity, QObject* parent)
    : QAbstractNetworkCache(parent), m_capacity(capacity) {}

MemoryNetworkCache::~MemoryNetworkCache() { qDeleteAll(m_pending.keys()); }

QNetworkCacheMetaData MemoryNetworkCache::metaData(const QUrl& url) {
    auto it = m_entries.find(url);
    if (it == m_entries.end()) return {};
    touch(url);
    return it->metaData;
}

void MemoryNetworkCache::updateMetaData(const QNetworkCacheMetaData& metaData) {
    auto it = m_entries.find(metaData.url());
    if (it != m_entries.end()) it->metaData = metaData;
}

QIODevice* MemoryNetworkCache::data(const QUrl& url) {
    auto it = m_entries.find(url);
    if (it == m_entries.end()) return nullptr;
    touch(url);
    // Each reader gets its own device, which it must delete. The byte array is implicitly shared,
    // so nothing is copied and evicting the entry does not disturb a reader.
    auto* buffer = new QBuffer;
    buffer->setData(it->body);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

bool MemoryNetworkCache::remove(const QUrl& url) {
    // An answer that ended early leaves its prepared device behind.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it.value().url() == url) {
            delete it.key();
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    auto it = m_entries.find(url);
    if (it == m_entries.end()) return false;
    m_size -= it->body.size();
    m_entries.erase(it);
    // evictBeyondCapacity passes the list's own front element as url, so this comes last: url must
    // not be read after it.
    m_recency.remove(url);
    return true;
}

QIODevice* MemoryNetworkCache::prepare(const QNetworkCacheMetaData& metaData) {
    if (!metaData.isValid() || !metaData.url().isValid() || !metaData.saveToDisk()) return nullptr;
    // A declared length over the limit is turned down at once; an answer without one is caught by
    // BoundedBuffer. For 64 MiB the limit is 3355443 bytes.
    for (const auto& [name, value] : metaData.rawHeaders())
        if (name.compare("content-length", Qt::CaseInsensitive) == 0 && value.toLongLong() > m_capacity / 20)
            return nullptr;
    auto* buffer = new BoundedBuffer(m_capacity / 20);
    buffer->open(QIODevice::ReadWrite);
    m_pending.insert(buffer, metaData);
    return buffer;
}

void MemoryNetworkCache::insert(QIODevice* device) {
    auto pending = m_pending.find(device);
    if (pending == m_pending.end()) return;
    const QNetworkCacheMetaData metaData = pending.value();
    // The device must leave m_pending before remove runs below, since remove deletes pending
    // devices of the same URL and this one would be deleted twice.
    m_pending.erase(pending);
    auto* buffer = static_cast<BoundedBuffer*>(device);
    const bool overflowed = buffer->overflowed();
    const QByteArray body = buffer->data();
    delete device;
    if (overflowed || body.size() > m_capacity / 20) return;
    remove(metaData.url());
    m_entries.insert(metaData.url(), Entry{metaData, body});
    m_recency.push_back(metaData.url());
    m_size += body.size();
    evictBeyondCapacity();
}

void MemoryNetworkCache::clear() {
    qDeleteAll(m_pending.keys());
    m_pending.clear();
    m_entries.clear();
    m_recency.clear();
    m_size = 0;
}

void MemoryNetworkCache::touch(const QUrl& url) {
    m_recency.remove(url);
    m_recency.push_back(url);
}

// Drops the least recently used entries first. The entry just inserted is at the back and at most
// a twentieth of the capacity, so it survives. Only bodies are counted, not headers.
void MemoryNetworkCache::evictBeyondCapacity() {
    while (m_size > m_capacity && !m_recency.empty()) remove(m_recency.front());
}

// MARK: - Session

namespace {

// Takes no cookie and offers none.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

} // namespace

std::unique_ptr<QNetworkAccessManager> makeUnsplashNetwork() {
    auto network = std::make_unique<QNetworkAccessManager>();
    network->setCookieJar(new NoCookies(network.get()));
    network->setCache(new MemoryNetworkCache(unsplashCacheCapacity, network.get()));
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return network;
}

// The manager is released from its unique_ptr, so no destructor runs for it at exit.
QNetworkAccessManager& unsplashNetwork() {
    // Made on the main thread on first use and kept for the life of the process.
    static QNetworkAccessManager* network = makeUnsplashNetwork().release();
    return *network;
}

} // namespace pluff

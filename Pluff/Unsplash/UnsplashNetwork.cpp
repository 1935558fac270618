#include "Pluff/Unsplash/UnsplashNetwork.h"

#include <QBuffer>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>

namespace pluff {

// MARK: - Memory cache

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
    m_recency.remove(url);
    return true;
}

QIODevice* MemoryNetworkCache::prepare(const QNetworkCacheMetaData& metaData) {
    if (!metaData.isValid() || !metaData.url().isValid() || !metaData.saveToDisk()) return nullptr;
    for (const auto& [name, value] : metaData.rawHeaders())
        if (name.compare("content-length", Qt::CaseInsensitive) == 0 && value.toLongLong() > m_capacity / 20)
            return nullptr;
    auto* buffer = new QBuffer;
    buffer->open(QIODevice::ReadWrite);
    m_pending.insert(buffer, metaData);
    return buffer;
}

void MemoryNetworkCache::insert(QIODevice* device) {
    auto pending = m_pending.find(device);
    if (pending == m_pending.end()) return;
    const QNetworkCacheMetaData metaData = pending.value();
    m_pending.erase(pending);
    const QByteArray body = static_cast<QBuffer*>(device)->data();
    delete device;
    if (body.size() > m_capacity / 20) return;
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

QNetworkAccessManager& unsplashNetwork() {
    // Made on the main thread on first use and kept for the life of the process.
    static QNetworkAccessManager* network = makeUnsplashNetwork().release();
    return *network;
}

// MARK: - Transfer

std::optional<QByteArray> TransferResult::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

Transfer::Transfer(QNetworkAccessManager& network, QNetworkRequest request, TransferLimits limits,
                   std::function<void(TransferResult)> done, Sink sink, QObject* parent)
    : QObject(parent), m_limits(limits), m_done(std::move(done)), m_sink(std::move(sink)) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(int(limits.idleTimeout.count()));
    m_reply = network.get(request);
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_limits.maximumBytes) stop(TransferResult::Failure::tooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, &Transfer::received);
    connect(reply, &QNetworkReply::finished, this, &Transfer::finished);
    m_total.setSingleShot(true);
    connect(&m_total, &QTimer::timeout, this, [this] { stop(TransferResult::Failure::timedOut); });
    m_total.start(limits.totalTimeout);
}

Transfer::~Transfer() {
    if (!m_reply) return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void Transfer::received() {
    if (!m_reply || m_result.failure != TransferResult::Failure::none) return;
    const QByteArray piece = m_reply->readAll();
    m_received += piece.size();
    if (m_received > m_limits.maximumBytes) return stop(TransferResult::Failure::tooLarge);
    if (m_sink) {
        if (!m_sink(piece)) stop(TransferResult::Failure::notStored);
    } else {
        m_result.body += piece;
    }
}

void Transfer::stop(TransferResult::Failure failure) {
    if (!m_reply || m_result.failure != TransferResult::Failure::none) return;
    m_result.failure = failure;
    m_reply->abort(); // finishes at once
}

void Transfer::finished() {
    QNetworkReply* reply = m_reply;
    if (!reply) return;
    if (m_result.failure == TransferResult::Failure::none && reply->isOpen()) received();
    m_reply = nullptr;
    m_total.stop();
    disconnect(reply, nullptr, this, nullptr);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int error = reply->error();
    // Qt turns a status of 400 and above into an error of its own; errors of the connection
    // (1 to 99) and a broken protocol mean the answer is not whole.
    const bool answered = status.isValid() && !(error >= 1 && error <= 99) && error != QNetworkReply::ProtocolFailure;
    if (status.isValid()) m_result.status = status.toInt();
    m_result.headers = reply->rawHeaderPairs();
    m_result.networkError = error;
    if (m_result.failure == TransferResult::Failure::none && !answered) m_result.failure = TransferResult::Failure::network;
    if (m_result.failure != TransferResult::Failure::none) m_result.body.clear();
    reply->deleteLater();
    // The owner may destroy this object from inside the completion.
    auto done = std::move(m_done);
    const bool deleteWhenDone = m_deleteWhenDone;
    m_finished = true;
    if (done) done(std::move(m_result));
    if (deleteWhenDone) deleteLater();
}

void Transfer::setDeleteWhenDone() {
    if (m_finished)
        deleteLater();
    else
        m_deleteWhenDone = true;
}

} // namespace pluff

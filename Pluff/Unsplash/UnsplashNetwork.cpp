#include "Pluff/Unsplash/UnsplashNetwork.h"

#include <QBuffer>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>

#include <zlib.h>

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
    auto* buffer = new BoundedBuffer(m_capacity / 20);
    buffer->open(QIODevice::ReadWrite);
    m_pending.insert(buffer, metaData);
    return buffer;
}

void MemoryNetworkCache::insert(QIODevice* device) {
    auto pending = m_pending.find(device);
    if (pending == m_pending.end()) return;
    const QNetworkCacheMetaData metaData = pending.value();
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

// Decodes a gzip or zlib ("deflate") body as it comes, in pieces of bounded size, so that a small
// body that inflates to gigabytes is refused at the size limit without ever being held whole.
class Transfer::Decoder {
public:
    Decoder() { m_ready = inflateInit2(&m_stream, 15 + 32) == Z_OK; }
    ~Decoder() {
        if (m_ready) inflateEnd(&m_stream);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Feeds a piece of the body; `out` takes the decoded bytes piece by piece and answers false to
    // stop. False when the stream is damaged (or `out` stopped).
    bool feed(const QByteArray& piece, const std::function<bool(const char*, qsizetype)>& out) {
        if (!m_ready) return false;
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData()));
        m_stream.avail_in = uInt(piece.size());
        char buffer[64 * 1024];
        bool full = false; // the last round filled the buffer: more may be waiting inside
        while (m_stream.avail_in > 0 || (full && !m_ended)) {
            if (m_ended) {
                // Another gzip member may follow; anything else fails its header check.
                if (inflateReset(&m_stream) != Z_OK) return false;
                m_ended = false;
            }
            m_stream.next_out = reinterpret_cast<Bytef*>(buffer);
            m_stream.avail_out = sizeof buffer;
            const int status = inflate(&m_stream, Z_NO_FLUSH);
            const qsizetype produced = qsizetype(sizeof buffer - m_stream.avail_out);
            if (status == Z_BUF_ERROR && produced == 0 && m_stream.avail_in == 0) break; // wants more
            if (status != Z_OK && status != Z_STREAM_END) return false;
            if (produced > 0 && !out(buffer, produced)) return false;
            m_ended = status == Z_STREAM_END;
            full = m_stream.avail_out == 0;
        }
        return true;
    }
    // Whether the stream reached its end.
    bool complete() const { return m_ended; }

private:
    z_stream m_stream{};
    bool m_ready = false;
    bool m_ended = false;
};

Transfer::Transfer(QNetworkAccessManager& network, QNetworkRequest request, TransferLimits limits,
                   std::function<void(TransferResult)> done, Sink sink, QObject* parent)
    : QObject(parent), m_limits(limits), m_done(std::move(done)), m_sink(std::move(sink)) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Offered here, Qt leaves the body as it came and the decoder above reads it: Qt's own
    // decoding hands over a cut or damaged stream as if it were whole.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    TimerSource& timers = limits.timers ? *limits.timers : TimerSource::qt();
    m_idle = timers.makeTimer([this] { stop(TransferResult::Failure::timedOut); });
    m_total = timers.makeTimer([this] { stop(TransferResult::Failure::timedOut); });
    m_reply = network.get(request);
    QNetworkReply* reply = m_reply;
    reply->setReadBufferSize(readAheadBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &Transfer::headReceived);
    connect(reply, &QNetworkReply::readyRead, this, &Transfer::received);
    connect(reply, &QNetworkReply::finished, this, &Transfer::finished);
    m_idle->start(limits.idleTimeout);
    m_total->start(limits.totalTimeout);
}

Transfer::~Transfer() {
    if (!m_reply) return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void Transfer::headReceived() {
    if (!m_reply || m_result.failure != TransferResult::Failure::none) return;
    m_idle->start(m_limits.idleTimeout);
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_limits.maximumBytes) return stop(TransferResult::Failure::tooLarge);
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity") {
        m_decoder.reset();
    } else if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate") {
        if (!m_decoder) m_decoder = std::make_unique<Decoder>();
    } else {
        stop(TransferResult::Failure::damaged); // not offered, so not readable
    }
}

void Transfer::received() {
    if (!m_reply || m_result.failure != TransferResult::Failure::none) return;
    const QByteArray piece = m_reply->readAll();
    if (piece.isEmpty()) return;
    m_idle->start(m_limits.idleTimeout);
    m_rawBytes += piece.size();
    if (!m_decoder) {
        take(piece.constData(), piece.size());
        return;
    }
    const bool whole = m_decoder->feed(piece, [this](const char* data, qsizetype size) { return take(data, size); });
    if (!whole) stop(TransferResult::Failure::damaged); // a stop above stays what it was
}

bool Transfer::take(const char* data, qsizetype size) {
    if (m_result.failure != TransferResult::Failure::none) return false;
    m_received += size;
    if (m_received > m_limits.maximumBytes) {
        stop(TransferResult::Failure::tooLarge);
        return false;
    }
    if (m_sink) {
        if (!m_sink(QByteArray::fromRawData(data, size))) {
            stop(TransferResult::Failure::notStored);
            return false;
        }
    } else {
        m_result.body.append(data, size);
    }
    return true;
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
    m_idle->stop();
    m_total->stop();
    disconnect(reply, nullptr, this, nullptr);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int error = reply->error();
    if (status.isValid()) m_result.status = status.toInt();
    m_result.headers = reply->rawHeaderPairs();
    m_result.networkError = error;
    if (m_result.failure == TransferResult::Failure::none) {
        // Qt turns a status of 400 and above into an error of its own, which still is an answer;
        // errors of the connection (1 to 99) and a broken protocol after the head cut it short.
        const bool cut = (error >= 1 && error <= 99) || error == QNetworkReply::ProtocolFailure;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!status.isValid())
            m_result.failure = TransferResult::Failure::network;
        else if (cut || (length.isValid() && length.toLongLong() != m_rawBytes) ||
                 (m_decoder && m_rawBytes > 0 && !m_decoder->complete()))
            m_result.failure = TransferResult::Failure::damaged;
    }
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

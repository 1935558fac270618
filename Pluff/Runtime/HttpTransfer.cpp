#include "Pluff/Runtime/HttpTransfer.h"

#include "Pluff/Runtime/LoopbackHosts.h"

#include <QNetworkReply>

#include <zlib.h>

namespace pluff {

namespace {

// An https address, or plain http to a loopback address literal: a name would be looked up again
// on the way, past the hosts-file rule.
bool isPermittedRedirect(const QUrl& target) {
    const QString scheme = target.scheme().toLower();
    if (scheme == QLatin1String("https")) return !target.host().isEmpty();
    if (scheme != QLatin1String("http")) return false;
    const auto connected = loopbackURL(target);
    return connected && connected->host() == target.host();
}

} // namespace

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

Transfer::Transfer(QNetworkAccessManager& network, QNetworkRequest request, TransferLimits limits, Done done,
                   Sink sink, QObject* parent)
    : Transfer(network, std::move(request), QByteArrayLiteral("GET"), {}, limits, std::move(done), std::move(sink),
               parent) {}

Transfer::Transfer(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& method,
                   const QByteArray& body, TransferLimits limits, Done done, Sink sink, QObject* parent)
    : QObject(parent), m_limits(limits), m_done(std::move(done)), m_sink(std::move(sink)) {
    if (limits.maximumRedirects > 0) {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        // This transfer counts them; Qt's own limit never comes first.
        request.setMaximumRedirectsAllowed(limits.maximumRedirects + 1);
    } else {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Offered here, Qt leaves the body as it came and the decoder above reads it: Qt's own
    // decoding hands over a cut or damaged stream as if it were whole.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    TimerSource& timers = limits.timers ? *limits.timers : TimerSource::qt();
    m_idle = timers.makeTimer([this] { stop(TransferResult::Failure::timedOut); });
    m_total = timers.makeTimer([this] { stop(TransferResult::Failure::timedOut); });
    if (method == "GET")
        m_reply = network.get(request);
    else if (method == "POST")
        m_reply = network.post(request, body);
    else
        m_reply = network.sendCustomRequest(request, method, body);
    QNetworkReply* reply = m_reply;
    reply->setReadBufferSize(readAheadBytes);
    connect(reply, &QNetworkReply::uploadProgress, this, [this] {
        if (m_reply && m_result.failure == TransferResult::Failure::none) m_idle->start(m_limits.idleTimeout);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &Transfer::headReceived);
    connect(reply, &QNetworkReply::readyRead, this, &Transfer::received);
    connect(reply, &QNetworkReply::redirected, this, &Transfer::redirected);
    connect(reply, &QNetworkReply::downloadProgress, this, &Transfer::progressed);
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

void Transfer::cancel() { stop(TransferResult::Failure::cancelled); }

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

void Transfer::redirected(const QUrl& target) {
    if (!m_reply || m_result.failure != TransferResult::Failure::none) return;
    if (++m_redirects <= m_limits.maximumRedirects && isPermittedRedirect(target)) {
        m_idle->start(m_limits.idleTimeout);
        emit m_reply->redirectAllowed();
        return;
    }
    m_redirectRefused = true;
    m_reply->abort(); // finishes at once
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
    if (m_result.failure == TransferResult::Failure::none && !m_redirectRefused && reply->isOpen()) received();
    m_reply = nullptr;
    m_idle->stop();
    m_total->stop();
    disconnect(reply, nullptr, this, nullptr);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int error = reply->error();
    if (status.isValid()) m_result.status = status.toInt();
    m_result.headers = reply->rawHeaderPairs();
    m_result.networkError = error;
    if (error != QNetworkReply::NoError && !m_redirectRefused) m_result.errorText = reply->errorString();
    if (m_redirectRefused) {
        // The redirect is the answer; what it carried is not looked at.
        m_result.body.clear();
        if (!status.isValid()) m_result.failure = TransferResult::Failure::network;
    } else if (m_result.failure == TransferResult::Failure::none) {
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

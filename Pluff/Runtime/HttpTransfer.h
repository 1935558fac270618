#pragma once
// One HTTP request and its answer, with the limits every network client of the program keeps:
// the messages service, the local model server, the stock-photo service, the update feed, the
// usage statistics and the effect-pack previews all send through it.
//
// - A transfer ends when no data has moved either way for its idle time-out or when its overall
//   limit has passed, when its answer grows past its size limit (the answer as decoded, so a small
//   compressed body that inflates past it counts, and reading stops there), when it is cancelled,
//   or when its answer has come. Its completion then runs once, on the thread that made it (whose
//   event loop must run), unless the transfer object was destroyed first.
// - An answer counts only when it came whole: its body as long as its Content-Length said, and a
//   compressed body (gzip or deflate, which is all a request offers) decoded to its end. A body cut
//   short, a damaged or unfinished compressed stream, or an encoding that was not offered ends as
//   `damaged`, with no body. An answer with any status is an answer: what a status means is the
//   client's to say.
// - Cookies are neither sent nor kept. Redirects are followed only up to `maximumRedirects` (none
//   by default), and only to an https address or to plain http on a loopback address literal; any
//   other redirect is the answer itself (its status, no body).
// - Qt holds only a little of an answer ahead of what the transfer has read, so a large answer is
//   never gathered in memory before it is refused.
// - Headers are never logged; the request's URL is the caller's to pass through the loopback
//   rule (Runtime/LoopbackHosts.h) first.

#include "Pluff/Runtime/Timers.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkReply;

namespace pluff {

struct TransferLimits {
    qint64 maximumBytes = qint64(10) << 20; // of the body as decoded
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    std::chrono::milliseconds totalTimeout = std::chrono::seconds(120);
    TimerSource* timers = nullptr; // what measures the two times; none: Qt's timers
    int maximumRedirects = 0;      // to permitted addresses only (see above)
};

struct TransferResult {
    enum class Failure {
        none,
        network,   // no answer came: the connection failed, or closed before the answer's head
        timedOut,  // nothing moved for the idle time-out, or the overall limit passed
        tooLarge,  // the body, as decoded, grew past the size limit
        notStored, // the sink refused a piece
        damaged,   // an answer came, but its body was cut short or its compression is unreadable
        cancelled, // by `cancel()`
    };
    Failure failure = Failure::none;
    std::optional<int> status;        // the HTTP status, when an HTTP answer came
    QList<std::pair<QByteArray, QByteArray>> headers; // the answer's header lines
    QByteArray body;                  // empty when a sink took the body
    int networkError = 0;             // QNetworkReply::NetworkError (5 for a transfer ended here)
    QString errorText;                // Qt's words for that error; empty without one

    // The value of the first header of that name, compared without regard to case.
    std::optional<QByteArray> header(const QByteArray& name) const;
    // An answer came whole with a status of 200 to 299.
    bool succeeded() const { return failure == Failure::none && status && *status >= 200 && *status <= 299; }
};

// One request through a session. `sink`, when given, takes the body piece by piece instead of
// `TransferResult::body`; its false ends the transfer as `notStored`. Destroying the object aborts
// the transfer without its completion.
class Transfer final : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<bool(const QByteArray& piece)>;
    using Done = std::function<void(TransferResult)>;
    // A GET.
    Transfer(QNetworkAccessManager& network, QNetworkRequest request, TransferLimits limits, Done done,
             Sink sink = {}, QObject* parent = nullptr);
    // Any method, with a body ("POST").
    Transfer(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& method, const QByteArray& body,
             TransferLimits limits, Done done, Sink sink = {}, QObject* parent = nullptr);
    ~Transfer() override;

    // Ends the transfer as `cancelled`; its completion runs before this returns.
    void cancel();
    // The transfer goes by itself once its completion has run (at once when it has).
    void setDeleteWhenDone();

    // How much of an answer Qt reads ahead of the transfer.
    static constexpr qint64 readAheadBytes = qint64(256) << 10;

signals:
    // Bytes of the body as they came, and the Content-Length (-1 when none was given).
    void progressed(qint64 received, qint64 total);

private:
    class Decoder;

    void headReceived();
    void received();
    void redirected(const QUrl& target);
    // The body as decoded; false when the transfer stopped.
    bool take(const char* data, qsizetype size);
    void stop(TransferResult::Failure failure);
    void finished();

    QPointer<QNetworkReply> m_reply;
    TransferLimits m_limits;
    Done m_done;
    Sink m_sink;
    TransferResult m_result;
    std::unique_ptr<Decoder> m_decoder;
    qint64 m_rawBytes = 0;  // as they came
    qint64 m_received = 0;  // as decoded
    std::unique_ptr<SingleShotTimer> m_idle;
    std::unique_ptr<SingleShotTimer> m_total;
    int m_redirects = 0;
    bool m_redirectRefused = false; // the answer is the redirect itself
    bool m_deleteWhenDone = false;
    bool m_finished = false;
};

} // namespace pluff

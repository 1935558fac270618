#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests of network clients. It records
// every request and answers each with what `respond` returns; a request `respond` answers with
// none is held open until `releaseHeld()`. One request per connection; the answer closes it.
// Runs on the test's thread: the test runs the event loop (tests/Support/QtEventLoop.h).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QTcpSocket;

namespace pluff::test {

struct HttpRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QString path() const;
    QList<std::pair<QString, QString>> queryItems() const; // in order
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    // Further header lines, in order ("Retry-After", "X-Ratelimit-Remaining", "Location", …).
    QList<std::pair<QByteArray, QByteArray>> headers;
    // A slow answer: the body goes out `paceBytes` bytes at a time, one piece every `paceInterval`
    // milliseconds after the head (0 bytes: all at once).
    int paceBytes = 0;
    int paceInterval = 0;
    // The Content-Length sent: none, the body's own; negative, no Content-Length at all (the
    // closing connection ends the body). One longer than the body makes a cut answer.
    std::optional<qint64> contentLength;
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Responder = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

    explicit FakeHttpServer(Responder respond = {});
    // "http://127.0.0.1:<port>"
    QString baseURL() const;
    quint16 port() const { return port_; }

    const std::vector<HttpRequest>& requests() const { return requests_; }
    // Requests held open, and how many of them the client closed before an answer.
    int heldCount() const { return int(held_.size()); }
    int closedByClientCount() const { return closedByClient_; }
    // Answers every held request that is still open.
    void releaseHeld(const HttpResponse& response);
    void setResponder(Responder respond) { respond_ = std::move(respond); }
    // A server that stops and starts again on the same port: while stopped, connections are
    // refused and held requests are dropped.
    void stop();
    bool restart();

private:
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const HttpResponse& response);

    QTcpServer server_;
    Responder respond_;
    std::vector<HttpRequest> requests_;
    std::vector<QPointer<QTcpSocket>> held_;
    int closedByClient_ = 0;
    quint16 port_ = 0;
};

} // namespace pluff::test

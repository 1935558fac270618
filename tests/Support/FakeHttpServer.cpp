/*
 * Takes connections on the loopback address, gathers each one's bytes until a whole request is
 * there, records it and asks the responder what to send. The parsing step either hands the socket
 * straight to the sending step or puts it in held_, where releaseHeld() or stop() finds it later.
 * The bytes read so far and the mark that an answer was given travel as dynamic properties of the
 * socket, so no table of connections is needed.
 */
#include "tests/Support/FakeHttpServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace pluff::test {

QString HttpRequest::path() const { return QUrl::fromEncoded(target).path(); }

// A repeated key keeps one entry per occurrence: "a=1&a=2" gives two items. Percent escapes are
// decoded, but a '+' stays a '+'.
QList<std::pair<QString, QString>> HttpRequest::queryItems() const {
    QList<std::pair<QString, QString>> items;
    for (const auto& [key, value] : QUrlQuery(QUrl::fromEncoded(target)).queryItems(QUrl::FullyDecoded))
        items.append({key, value});
    return items;
}

FakeHttpServer::FakeHttpServer(Responder respond) : respond_(std::move(respond)) {
    server_.listen(QHostAddress::LocalHost, 0);
    // Kept because a closed server reports port 0, and restart() must listen on the same port
    // again.
    port_ = server_.serverPort();
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        }
    });
}

QString FakeHttpServer::baseURL() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void FakeHttpServer::readFrom(QTcpSocket* socket) {
    // A request may arrive in several pieces: the earlier bytes are put in front of the new ones
    // and parsed from the start each time.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    HttpRequest request;
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() takes off.
    QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        int colon = lines[i].indexOf(':');
        // Lower-case names let the content-length lookup below work however the client wrote it;
        // of a repeated header the last value stays.
        if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // With the header ending at 40 and a length of 10, the request is whole at 54 bytes; until
    // then the next readyRead tries again.
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    socket->setProperty("buffer", QByteArray());
    // Recorded before the responder runs, so a responder that looks at requests() finds this one
    // already counted.
    requests_.push_back(request);
    std::optional<HttpResponse> response =
        respond_ ? respond_(request) : std::optional<HttpResponse>(HttpResponse{200, R"({"success":true,"message":"ok"})"});
    if (response) {
        answer(socket, *response);
        return;
    }
    held_.push_back(socket);
    // answer() sets the mark before it closes the socket, so a connection that ends after its
    // answer is not counted.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (!socket->property("answered").toBool()) ++closedByClient_;
    });
}

void FakeHttpServer::answer(QTcpSocket* socket, const HttpResponse& response) {
    socket->setProperty("answered", true);
    const qint64 length = response.contentLength.value_or(response.body.size());
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\nContent-Type: " +
                      response.contentType + "\r\n";
    if (length >= 0) head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (response.paceBytes <= 0) {
        socket->write(head + response.body);
        socket->disconnectFromHost();
        return;
    }
    socket->write(head);
    auto* pace = new QTimer(socket);
    pace->setInterval(response.paceInterval);
    // A body of 10 bytes with a step of 4 goes out as 4, 4 and 2, and the third tick also closes
    // the connection. An empty body closes on the first tick.
    connect(pace, &QTimer::timeout, socket, [socket, pace, body = response.body, step = response.paceBytes,
                                             sent = qsizetype(0)]() mutable {
        if (socket->state() != QAbstractSocket::ConnectedState) return pace->stop();
        socket->write(body.mid(sent, step));
        sent += step;
        if (sent >= body.size()) {
            pace->stop();
            socket->disconnectFromHost();
        }
    });
    pace->start();
}

void FakeHttpServer::stop() {
    // Closing only ends the listening; connections already accepted live on, so the held ones are
    // aborted one by one.
    server_.close();
    for (const auto& socket : held_)
        if (socket) socket->abort();
    held_.clear();
}

bool FakeHttpServer::restart() { return server_.listen(QHostAddress::LocalHost, port_); }

void FakeHttpServer::releaseHeld(const HttpResponse& response) {
    for (const auto& socket : held_)
        if (socket && socket->state() == QAbstractSocket::ConnectedState) answer(socket, response);
    held_.clear();
}

} // namespace pluff::test

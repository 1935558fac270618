#include "Pluff/Actions/SingleInstance.h"

#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Json.h"

#include <algorithm>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

namespace pluff {

namespace {

constexpr qint64 maximumRequest = 4 << 20;
// How long a copy that has the request may take to answer it.
constexpr int answerTimeoutMs = 60000;

QByteArray answer(int opened) {
    Json json;
    json["opened"] = opened;
    return QByteArray::fromStdString(dumpJson(json) + "\n");
}

struct Request {
    QStringList files;
    QStringList links;
};

std::optional<QStringList> textList(const Json& json, const char* key) {
    QStringList texts;
    if (!json.contains(key)) return texts;
    const Json& list = json.at(key);
    if (!list.is_array()) return std::nullopt;
    for (const auto& item : list) {
        if (!item.is_string()) return std::nullopt;
        texts << QString::fromStdString(item.get<std::string>());
    }
    return texts;
}

std::optional<Request> parseRequest(const QByteArray& line) {
    try {
        Json json = parseJson(line.trimmed().toStdString());
        if (!json.is_object() || !json.contains("open")) return std::nullopt;
        for (const auto& [key, value] : json.items())
            if (key != "open" && key != "links") return std::nullopt;
        auto files = textList(json, "open");
        auto links = textList(json, "links");
        if (!files || !links) return std::nullopt;
        return Request{*files, *links};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() {
    auto folder = Folders::privateFolder("pluff-" + std::to_string(::getuid()));
    return folder ? QString::fromStdString((*folder / "pluff.socket").string()) : QString();
}

bool SingleInstance::listen() {
    if (server_) return true;
    QString path = socketPath();
    if (path.isEmpty()) return false;
    // A live copy answers; a socket left by one that died is replaced. (Qt puts a socket with
    // access options in place by renaming, so listening alone would take over a live copy's name.)
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(1000)) return false;
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return false;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            qsizetype newline = buffer->indexOf('\n');
            if (newline < 0 && buffer->size() <= maximumRequest) return;
            int opened = 0;
            if (newline >= 0 && newline <= maximumRequest)
                if (auto request = parseRequest(buffer->left(newline)); request && handler_)
                    opened = handler_(request->files, request->links);
            socket->write(answer(opened));
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

std::optional<int> sendFilesToRunningInstance(const QStringList& files, int timeoutMs) {
    return sendToRunningInstance(files, {}, timeoutMs);
}

std::optional<int> sendToRunningInstance(const QStringList& files, const QStringList& links, int timeoutMs) {
    QString path = SingleInstance::socketPath();
    if (path.isEmpty()) return std::nullopt;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return std::nullopt;
    Json request;
    request["open"] = Json::array();
    for (const QString& file : files) request["open"].push_back(file.toStdString());
    if (!links.isEmpty()) {
        request["links"] = Json::array();
        for (const QString& link : links) request["links"].push_back(link.toStdString());
    }
    socket.write(QByteArray::fromStdString(dumpJson(request) + "\n"));
    if (!socket.waitForBytesWritten(timeoutMs)) return std::nullopt;
    // Once the request is out, the copy may already be taking the files: a busy copy (one still
    // starting, or importing) gets longer to answer, since a caller that gave up and asked again
    // would hand the same files over twice, and the second time they are gone.
    QDeadlineTimer answerDeadline(std::max(timeoutMs, answerTimeoutMs));
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, answerDeadline.remainingTime())))) break;
        reply.append(socket.readAll());
    }
    reply.append(socket.readAll());
    try {
        Json json = parseJson(reply.trimmed().toStdString());
        if (json.is_object() && json.contains("opened")) return wholeNumber<int>(json["opened"]);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace pluff

#include "Pluff/Actions/SingleInstance.h"

#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Json.h"

#include <algorithm>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pluff {

namespace {

constexpr qint64 maximumRequest = 4 << 20;
// How long a copy that has the request may take to answer it.
constexpr int answerTimeoutMs = 60000;

// How often a copy handing over looks again for a winner that holds the lock but does not listen yet.
constexpr int listenPollMs = 20;

QString lockPath() {
    auto folder = Folders::privateFolder("pluff-" + std::to_string(::getuid()));
    return folder ? QString::fromStdString((*folder / "pluff.lock").string()) : QString();
}

int openLock(const QString& path) {
    return ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Whether a copy holds the lock now.
bool lockIsHeld() {
    const QString path = lockPath();
    if (path.isEmpty()) return false;
    const int fd = openLock(path);
    if (fd < 0) return false;
    int taken;
    while ((taken = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const bool held = taken != 0 && errno == EWOULDBLOCK;
    ::close(fd); // a lock taken here goes with the descriptor
    return held;
}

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

SingleInstance::~SingleInstance() {
    delete server_;
    server_ = nullptr;
    if (lock_ >= 0) ::close(lock_);
}

QString SingleInstance::socketPath() {
    auto folder = Folders::privateFolder("pluff-" + std::to_string(::getuid()));
    return folder ? QString::fromStdString((*folder / "pluff.socket").string()) : QString();
}

bool SingleInstance::listen() {
    if (server_) return true;
    QString path = socketPath();
    if (path.isEmpty()) return false;
    // The lock decides; probing the socket and then taking it over is not atomic, and two copies
    // started together both found nobody listening and both stayed.
    if (lock_ < 0) {
        const int fd = openLock(lockPath());
        if (fd < 0) return false;
        int taken;
        while ((taken = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (taken != 0) {
            ::close(fd);
            return false;
        }
        lock_ = fd;
    }
    // Holding the lock, any socket there is one a copy that died left behind.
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
    // A copy that has just taken the lock listens a moment later.
    const QDeadlineTimer connectDeadline(timeoutMs);
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(std::max<qint64>(1, connectDeadline.remainingTime())))) break;
        socket.abort();
        if (connectDeadline.hasExpired() || !lockIsHeld()) return std::nullopt;
        QThread::msleep(listenPollMs);
    }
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

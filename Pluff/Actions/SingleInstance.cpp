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

// The folder of the socket and the lock, in the runtime base: small files, kept out of the
// temporary base where the working copies go.
std::optional<std::filesystem::path> runtimeFolder() {
    return Folders::privateFolderAt(Folders::runtimeBase() / ("pluff-" + std::to_string(::getuid())));
}

QString lockPath() {
    auto folder = runtimeFolder();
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

QByteArray reportLine(const OpenReport& report) {
    Json json;
    json["added"] = report.added;
    json["problem"] = report.problem;
    return QByteArray::fromStdString(dumpJson(json) + "\n");
}

struct Request {
    QStringList files;
    QStringList links;
    bool report = false;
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
            if (key != "open" && key != "links" && key != "report") return std::nullopt;
        auto files = textList(json, "open");
        auto links = textList(json, "links");
        if (!files || !links) return std::nullopt;
        bool report = false;
        if (json.contains("report")) {
            if (!json.at("report").is_boolean()) return std::nullopt;
            report = json.at("report").get<bool>();
        }
        return Request{*files, *links, report};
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
    auto folder = runtimeFolder();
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
        auto handled = std::make_shared<bool>(false); // one request a connection
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, handled] {
            if (*handled) {
                socket->readAll();
                return;
            }
            buffer->append(socket->readAll());
            qsizetype newline = buffer->indexOf('\n');
            if (newline < 0 && buffer->size() <= maximumRequest) return;
            *handled = true;
            std::optional<Request> request;
            if (newline >= 0 && newline <= maximumRequest) request = parseRequest(buffer->left(newline));
            buffer->clear();
            // The report may come before the first answer is out (nothing to import): it waits.
            struct Reply {
                bool answered = false;
                std::optional<OpenReport> report;
            };
            auto reply = std::make_shared<Reply>();
            QPointer<QLocalSocket> peer(socket);
            const auto sendReport = [peer, reply] {
                if (!peer || !reply->answered || !reply->report) return;
                peer->write(reportLine(*reply->report));
                peer->flush();
                peer->disconnectFromServer();
            };
            std::function<void(const OpenReport&)> imported;
            if (request && request->report)
                imported = [reply, sendReport](const OpenReport& report) {
                    if (reply->report) return;
                    reply->report = report;
                    sendReport();
                };
            int opened = 0;
            if (request && handler_) opened = handler_(request->files, request->links, imported);
            socket->write(answer(opened));
            socket->flush();
            reply->answered = true;
            if (!imported || !handler_) return socket->disconnectFromServer();
            sendReport();
        });
    }
}

std::optional<int> sendFilesToRunningInstance(const QStringList& files, int timeoutMs) {
    return sendToRunningInstance(files, {}, timeoutMs);
}

namespace {

// One exchange with the running copy: the first answer and, with `report`, the second.
std::optional<HandOver> exchange(const QStringList& files, const QStringList& links, int timeoutMs, bool report) {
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
    if (report) request["report"] = true;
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
    const qsizetype newline = reply.indexOf('\n');
    HandOver handOver;
    try {
        Json json = parseJson(reply.left(newline < 0 ? reply.size() : newline).trimmed().toStdString());
        if (!json.is_object() || !json.contains("opened")) return std::nullopt;
        const auto opened = wholeNumber<int>(json["opened"]);
        if (!opened) return std::nullopt;
        handOver.opened = *opened;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!report) return handOver;
    // The import takes as long as it takes; the window closes the connection when it ends.
    QByteArray second = newline < 0 ? QByteArray() : reply.mid(newline + 1);
    while (!second.contains('\n') && socket.state() == QLocalSocket::ConnectedState) {
        if (!socket.waitForReadyRead(-1)) break;
        second.append(socket.readAll());
    }
    second.append(socket.readAll());
    try {
        Json json = parseJson(second.trimmed().toStdString());
        if (json.is_object() && json.contains("added") && json.contains("problem") && json["problem"].is_string())
            if (const auto added = wholeNumber<int>(json["added"]))
                handOver.report = OpenReport{*added, json["problem"].get<std::string>()};
    } catch (const std::exception&) {
    }
    return handOver;
}

} // namespace

std::optional<int> sendToRunningInstance(const QStringList& files, const QStringList& links, int timeoutMs) {
    const auto handOver = exchange(files, links, timeoutMs, false);
    if (!handOver) return std::nullopt;
    return handOver->opened;
}

std::optional<HandOver> handFilesToRunningInstance(const QStringList& files, int timeoutMs) {
    return exchange(files, {}, timeoutMs, true);
}

} // namespace pluff

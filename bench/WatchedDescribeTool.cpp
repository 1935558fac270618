// How long a watched folder takes for a batch when its preset names the files by their
// descriptions and the local model server hangs or answers slowly: `pluff --background` in a
// scratch home watches a folder, the batch is copied in at once, and the tool reports the time
// until every output is written and how many questions reached the model. The model server is a
// small HTTP server in this process on 127.0.0.1 that lists one model and holds each question
// for ever (`hang`) or for the given seconds (`slow`).
// Usage: watched_describe_tool PLUFF hang|slow [photos] [seconds]   (default 10 photos, 20 s)

#include "Pluff/Params/Presets.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/WatchedFolders/WatchedFolder.h"
#include "Pluff/WatchedFolders/WatchedFoldersStore.h"

#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

// The fake model server: answers the model list at once and each question as `mode` says.
class ModelServer : public QObject {
public:
    ModelServer(bool hangs, int delaySeconds) : hangs_(hangs), delay_(delaySeconds) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                    if (headerEnd < 0) return;
                    const QByteArray head = buffer->left(headerEnd).toLower();
                    qsizetype length = 0;
                    if (const qsizetype at = head.indexOf("content-length:"); at >= 0)
                        length = head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                    if (buffer->size() < headerEnd + 4 + length) return;
                    const bool models = head.startsWith("get /v1/models");
                    buffer->clear();
                    if (models) return answer(socket, R"({"data":[{"id":"vision"}]})");
                    ++questions;
                    if (hangs_) return; // held until the client gives up
                    QTimer::singleShot(delay_ * 1000, socket, [this, socket] {
                        answer(socket, R"({"choices":[{"message":{"role":"assistant",)"
                                       R"("content":"{\"filenameSlug\":\"kite-on-a-beach\"}"}}]})");
                    });
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    int questions = 0;

private:
    static void answer(QTcpSocket* socket, const QByteArray& body) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    QTcpServer server_;
    bool hangs_;
    int delay_;
};

std::size_t filesIn(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return 0;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().extension() == ".jpg") ++count;
    return count;
}

bool fileHolds(const fs::path& file, const std::string& text) {
    std::ifstream in(file);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find(text) != std::string::npos;
}

// Runs the event loop until `done` holds or `seconds` have passed; whether it held.
template <class Done>
bool runUntil(Done done, int seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000LL) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PLUFF hang|slow [photos] [seconds]\n", argv[0]);
        return 2;
    }
    const QString pluff = QString::fromLocal8Bit(argv[1]);
    const bool hangs = std::string(argv[2]) == "hang";
    const int photos = argc > 3 ? std::atoi(argv[3]) : 10;
    const int delay = argc > 4 ? std::atoi(argv[4]) : 20;

    char pattern[] = "/tmp/pluff-watched-describe-XXXXXX";
    const fs::path home = mkdtemp(pattern);
    const fs::path in = home / "In";
    const fs::path data = home / "data" / "Pluff";
    fs::create_directories(in);
    fs::create_directories(data);
    ModelServer server(hangs, delay);

    ProcessParams settings;
    settings.rename.enabled = true;
    settings.rename.setText("{{describe}}");
    settings.compression.format = CompressionFormat::jpeg;
    const Preset preset = Preset::make("Describe", settings);
    Presets::write({preset}, data / "presets.json");
    WatchedFolder folder;
    folder.id = Uuid::random();
    folder.bookmark = makeBookmark(in);
    folder.path = in.string();
    folder.presetID = preset.id;
    std::ofstream(data / WatchedFoldersStore::fileName) << encodeWatchedFolders({folder});
    {
        QSettings stored(QString::fromStdString((home / "config" / "Pluff" / "Pluff.conf").string()),
                         QSettings::NativeFormat);
        stored.setValue(WatchedFoldersStore::notifyKey.name, false);
        stored.setValue("describeServerURLKey", QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    }
    // One image there before the launch: once the ledger holds it, the folder is watched.
    bench::writePhotoJpeg(in / "before.jpg", 320, 240);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = QString::fromStdString(home.string());
    env.insert("HOME", root);
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_CACHE_HOME", root + "/cache");
    env.insert("XDG_RUNTIME_DIR", root);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/no-bus");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(pluff, {QStringLiteral("--background")});
    const fs::path ledger = data / "watched-folders-ledger.json";
    if (!program.waitForStarted(10000) || !runUntil([&] { return fileHolds(ledger, "before.jpg"); }, 60)) {
        std::fprintf(stderr, "the folder was not watched\n");
        return 1;
    }

    // The batch, written beside the folder and moved in at once, as a file manager's copy ends.
    fs::create_directories(home / "batch");
    for (int i = 0; i < photos; ++i) {
        const std::string name = "Kite-" + std::to_string(i) + ".jpg";
        bench::writePhotoJpeg(home / "batch" / name, 2000, 1500, i);
    }
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < photos; ++i) {
        const std::string name = "Kite-" + std::to_string(i) + ".jpg";
        fs::rename(home / "batch" / name, in / name);
    }
    const fs::path out = in / WatchedFolder::defaultSubfolderName;
    const bool finished = runUntil([&] { return filesIn(out) >= std::size_t(photos); }, 20 * 60);
    const double seconds = double(clock.elapsed()) / 1000.0;
    std::printf("%d photos of 3 MP, model server %s: %s after %.1f s; %d questions reached the model\n", photos,
                hangs ? "hanging" : (std::to_string(delay) + "-s").c_str(),
                finished ? "every output written" : "NOT every output written", seconds, server.questions);
    program.terminate();
    program.waitForFinished(10000);
    fs::remove_all(home);
    return finished ? 0 : 1;
}

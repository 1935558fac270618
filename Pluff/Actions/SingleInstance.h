#pragma once
// One running copy of the window program per user. The first copy listens on a local socket; a
// second launch, or `pluff-cli open`, hands its files to it instead of opening a window of its own.
//
// - The socket is "pluff.socket" in the folder "pluff-" + the user id inside the runtime base
//   folder (Folders::runtimeBase(): $XDG_RUNTIME_DIR when set, else the temporary base). The folder
//   is the user's alone (Folders::privateFolderAt()): one that is a link, belongs to someone else or
//   is open to others is never used, so no other user can listen in Pluff's place. A socket left
//   behind by a copy that died is replaced.
// - Which copy runs is settled by a lock, not by the socket: the first to take an exclusive lock
//   on "pluff.lock" in the same folder is the running copy and holds it until it ends (the kernel
//   lets it go however the process ends, so a copy that died never holds it). Of copies started
//   together exactly one takes it; the others hand over what they were given and end. Until the
//   winner listens, a handing-over copy waits for it while the lock is held.
// - Protocol: the client sends one line, the compact JSON {"open": [absolute paths…]} with, when it
//   hands over links of the application's scheme as well, "links": [link texts…], and with
//   "report": true when it waits for the import; the server answers one line, {"opened": N}, N
//   being how many files and links the window took, and closes. With "report" it keeps the
//   connection until the window has imported the images and then sends a second line,
//   {"added": N, "problem": "…"}: how many images the list took, and what the window says of those
//   it could not add (empty when none failed). A window that quits first closes without it.
//   A request with neither files nor links asks the running copy to show its main window. A
//   request longer than 4 MiB, or one that is not that JSON, is answered with {"opened": 0}.
// - The server side lives on the main thread (Qt event loop); the client call blocks its caller.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

class QLocalServer;

namespace pluff {

// What the window made of the images of a request once it had imported them.
struct OpenReport {
    int added = 0;       // images (and effect packs) it took in
    std::string problem; // what it says of the images it could not add; empty when none failed
    bool operator==(const OpenReport&) const = default;
};

class SingleInstance : public QObject {
public:
    // Receives the files and links of one request on the main thread; answers how many it took.
    // `imported` is set when the caller waits for the import: the handler calls it once, on the
    // main thread, when the import of those files has ended (at once when there is none).
    using OpenHandler = std::function<int(const QStringList& files, const QStringList& links,
                                          std::function<void(const OpenReport&)> imported)>;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Empty when the socket's folder cannot be made or is not safely ours.
    static QString socketPath();

    // Takes the lock and starts listening. False when another copy holds the lock (or the lock
    // or the socket cannot be made). Once true, the lock is held until the object goes.
    bool listen();
    void setOpenHandler(OpenHandler handler) { handler_ = std::move(handler); }

private:
    void accept();

    QLocalServer* server_ = nullptr;
    OpenHandler handler_;
    int lock_ = -1;
};

// Hands files to the running copy; how many it took, or nothing when no copy can be reached within
// the timeout (or the socket's folder is not safely ours). A copy that holds the lock but does not
// listen yet (it is just starting) is waited for within the timeout; with no copy holding it the
// answer is nothing at once. A copy that has the request gets up to a minute to answer, so a caller
// never hands the same files over twice.
std::optional<int> sendFilesToRunningInstance(const QStringList& files, int timeoutMs = 5000);

// The same, then waits for as long as the window imports the files (it ends the wait when it quits):
// how many it took, and what the import made of them when the window said so.
struct HandOver {
    int opened = 0;
    std::optional<OpenReport> report;
};
std::optional<HandOver> handFilesToRunningInstance(const QStringList& files, int timeoutMs = 5000);
// The same with links as well.
std::optional<int> sendToRunningInstance(const QStringList& files, const QStringList& links, int timeoutMs = 5000);

} // namespace pluff

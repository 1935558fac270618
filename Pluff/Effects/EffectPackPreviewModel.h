#pragma once
// The preview of a downloadable effect pack: the pack named by a preview link's path is downloaded
// from under the preview base address, opened and decoded, so its effects can be tried out before
// the pack is installed.
//
// - Address: the base address ("effectPackPreviewBaseURL", AppInfo.h; https, or plain http to this
//   machine) followed by the pack path, each of its segments percent-encoded, so "?" and "#" stay
//   in the path and nothing can add a query. A path with a "." or ".." segment, or no name at all,
//   is refused: the download never leaves the base address. Redirects are not followed; only an
//   answer 200 counts.
// - Downloads are untrusted: above `maxBytes` (the pack-file cap by default) the download stops,
//   and so it does when nothing has come for a minute or it has run for half an hour (a stalled
//   or trickling server), or when its body came cut short (Runtime/HttpTransfer.h). The sealed
//   pack is opened and decoded off the main thread (PluffPack.h refusals apply).
// - States (`status`): none → downloading (0.2 s after `download()`) → decompress when the download
//   ends, also by failure or cancellation ("Preparing Preview Pack…") → completed with `pack`, or
//   failed ("Download Failed"). A start that cannot download fails at once.
// - Observable on the main thread: `changed` after every change of the fields; `packReady` once,
//   after `completed` (the central model rebuilds its split preview then).

#include "Pluff/Effects/PackSealing.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Runtime/Timers.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace pluff {

class Transfer;
struct TransferResult;

enum class DownloadStatus { none, downloading, decompress, completed, failed };

class EffectPackPreviewModel : public QObject {
    Q_OBJECT
public:
    struct Options {
        QNetworkAccessManager* network = nullptr;  // none: one of its own
        std::optional<QString> baseURL;            // none: the setting
        std::optional<PackSealingKey> key;         // none: the current key
        qint64 maxBytes = qint64(maxPackFileBytes);
        std::chrono::milliseconds idleTimeout = std::chrono::minutes(1);
        std::chrono::milliseconds totalTimeout = std::chrono::minutes(30);
        TimerSource* timers = nullptr; // what measures the two times; none: Qt's timers
        std::chrono::milliseconds startDelay{200};
    };

    // `id` is the pack path as the preview link gives it ("/Film Looks").
    explicit EffectPackPreviewModel(QString id, QObject* parent = nullptr);
    EffectPackPreviewModel(QString id, Options options, QObject* parent = nullptr);
    ~EffectPackPreviewModel() override;

    // The download address of a pack path under a base address; none when the path names no pack
    // or would leave the base.
    static std::optional<QUrl> previewPackURL(const QUrl& base, const QString& id);

    const QString& id() const { return id_; }
    const std::shared_ptr<PluffPack>& pack() const { return pack_; }
    DownloadStatus status() const { return status_; }
    const QString& text() const { return text_; }
    double fractionCompleted() const { return fractionCompleted_; }
    // The running download, if any.
    Transfer* task() const { return task_.get(); }

    // Starts the download 0.2 s later; once per model.
    void download();
    // Cancels a running download (which then ends as failed).
    void closeEffectPackPreview();

signals:
    void changed();
    void packReady();

private:
    void start();
    void taskEnded(const TransferResult& result);
    // Ends as failed; an empty reason is a cancel, logged as such.
    void fail(const std::string& reason);
    void set(DownloadStatus status, QString text);

    QString id_;
    Options options_;
    QNetworkAccessManager* network_;
    std::shared_ptr<PluffPack> pack_;
    DownloadStatus status_ = DownloadStatus::none;
    QString text_;
    double fractionCompleted_ = 0;
    std::unique_ptr<Transfer> task_;
    bool downloadRequested_ = false;
};

} // namespace pluff

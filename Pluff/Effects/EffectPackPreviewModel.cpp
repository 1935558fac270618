/*
 * Carries one preview pack from a link's path to an opened pack, each stage starting the next.
 * `download` arms a timer, `start` checks the address and creates the transfer, the transfer's
 * completion enters `taskEnded`, and that hands the body to the effects queue, whose answer comes
 * back through `runOnMainThread`. Failures end in `fail`, and `set` changes status and text
 * together, so a listener sees a matching pair. The worker touches none of the fields: it gets its
 * own copies and shared, read-only bytes.
 */
#include "Pluff/Effects/EffectPackPreviewModel.h"

#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/HttpTransfer.h"
#include "Pluff/Runtime/OperationQueue.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace pluff {

EffectPackPreviewModel::EffectPackPreviewModel(QString id, QObject* parent)
    : EffectPackPreviewModel(std::move(id), Options(), parent) {}

// `network_` reads `options_`, so `options_` has to stay declared before it in the class. A
// manager made here is a child of the model and goes with it.
EffectPackPreviewModel::EffectPackPreviewModel(QString id, Options options, QObject* parent)
    : QObject(parent), id_(std::move(id)), options_(std::move(options)),
      network_(options_.network ? options_.network : new QNetworkAccessManager(this)),
      text_(tr("Downloading Preview Pack…")) {}

EffectPackPreviewModel::~EffectPackPreviewModel() = default;

// With a base path of "/packs", the id "/Film Looks" gives "/packs/Film%20Looks". A "%2e" in the
// id becomes "%252e", so it stays plain text and cannot turn into a dot segment.
std::optional<QUrl> EffectPackPreviewModel::previewPackURL(const QUrl& base, const QString& id) {
    if (!base.isValid() || base.host().isEmpty()) return std::nullopt;
    QStringList segments;
    for (const QString& segment : id.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) return std::nullopt;
        segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    }
    if (segments.isEmpty()) return std::nullopt;
    QString basePath = base.path(QUrl::FullyEncoded);
    // The closing slash makes the prefix check below compare whole segments: "/packs/" does not
    // match "/packs2/x".
    if (!basePath.endsWith(QLatin1Char('/'))) basePath += QLatin1Char('/');
    QUrl url = base;
    // A null string removes the query altogether; an empty one would leave a bare "?" and
    // `hasQuery` true.
    url.setQuery(QString());
    url.setFragment(QString());
    url.setPath(basePath + segments.join(QLatin1Char('/')), QUrl::StrictMode);
    // What is sent must still lie under the base, whatever the text made of it.
    if (!url.isValid() || url.scheme() != base.scheme() || url.host() != base.host() || url.port() != base.port() ||
        url.hasQuery() || !url.path(QUrl::FullyEncoded).startsWith(basePath))
        return std::nullopt;
    return url;
}

void EffectPackPreviewModel::download() {
    // The flag is not reset, so a failed model stays failed; another try needs a new model.
    if (downloadRequested_) return;
    downloadRequested_ = true;
    // With `this` as the context, the timer does nothing if the model is destroyed during the
    // delay.
    QTimer::singleShot(options_.startDelay, this, &EffectPackPreviewModel::start);
}

void EffectPackPreviewModel::closeEffectPackPreview() {
    if (task_) task_->cancel();
}

void EffectPackPreviewModel::start() {
    const QString base = options_.baseURL ? *options_.baseURL : effectPackPreviewBaseURL(QSettings());
    const auto permitted = permittedServiceURL(base);
    if (!permitted) return fail("no permitted preview address is set");
    const auto url = previewPackURL(*permitted, id_);
    if (!url) return fail("its path names no pack under the preview address");

    const TransferLimits limits{options_.maxBytes, options_.idleTimeout, options_.totalTimeout, options_.timers};
    // Releasing `task_` first means `task()` is already null when `taskEnded` announces its
    // states, and a late close has nothing to cancel.
    task_ = std::make_unique<Transfer>(*network_, QNetworkRequest(*url), limits, [this](TransferResult result) {
        // The transfer is inside its own completion: it goes on a later turn.
        task_.release()->deleteLater();
        taskEnded(result);
    });
    connect(task_.get(), &Transfer::progressed, this, [this](qint64 received, qint64 total) {
        // Without a positive total there is no fraction to work out, so the last one stays. 512 of
        // 2048 bytes gives 0.25.
        if (total <= 0) return;
        fractionCompleted_ = std::clamp(double(received) / double(total), 0.0, 1.0);
        emit changed();
    });
    set(DownloadStatus::downloading, text_);
}

void EffectPackPreviewModel::taskEnded(const TransferResult& result) {
    using Failure = TransferResult::Failure;
    set(DownloadStatus::decompress, tr("Preparing Preview Pack…"));
    switch (result.failure) {
    case Failure::none: break;
    case Failure::cancelled: return fail({}); // the user's own cancel
    case Failure::tooLarge: return fail("it is larger than any effect pack can be");
    case Failure::timedOut: return fail("the server took too long to send it");
    case Failure::damaged: return fail("it came cut short");
    case Failure::network:
    case Failure::notStored:
        return fail(result.errorText.isEmpty() ? std::string("no answer came") : result.errorText.toStdString());
    }
    // An absent status also differs from 200 and is reported as 0.
    if (result.status != 200) return fail("the server answered " + std::to_string(result.status.value_or(0)));

    const QByteArray& received = result.body;
    // The result is gone by the time the worker runs, so the bytes are copied once; the shared
    // pointer then keeps copies of the operation cheap.
    auto sealed = std::make_shared<const Bytes>(received.begin(), received.end());
    const QStringList segments = id_.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const std::string name = segments.isEmpty() ? std::string() : segments.last().toStdString();
    const PackSealingKey key = options_.key.value_or(currentPackSealingKey());
    // Opened and decoded on a worker; the answer is dropped when the model is gone by then.
    QPointer<EffectPackPreviewModel> self(this);
    OperationQueue::effects().addOperation([self, sealed, name, key] {
        std::shared_ptr<PluffPack> pack;
        std::string failure;
        try {
            pack = PluffPack::openSealed(*sealed, name, PackLocation::preview, std::nullopt, key);
        } catch (const Error& e) {
            failure = e.what();
        }
        runOnMainThread([self, pack, failure] {
            // Checked on the main thread, where the model lives, so it cannot be deleted between
            // this test and its use.
            if (!self) return;
            if (!pack) return self->fail(failure);
            // Stored before the status changes, so a listener that sees `completed` also finds the
            // pack.
            self->pack_ = pack;
            self->set(DownloadStatus::completed, self->text_);
            emit self->packReady();
        });
    });
}

void EffectPackPreviewModel::fail(const std::string& reason) {
    if (reason.empty())
        logs::packs().info("An effect pack preview was cancelled");
    else
        logs::packs().error("An effect pack preview failed: " + reason);
    set(DownloadStatus::failed, tr("Download Failed"));
}

void EffectPackPreviewModel::set(DownloadStatus status, QString text) {
    status_ = status;
    text_ = std::move(text);
    emit changed();
}

} // namespace pluff

#include "Pluff/Effects/EffectPackPreviewModel.h"

#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/OperationQueue.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace pluff {

EffectPackPreviewModel::EffectPackPreviewModel(QString id, QObject* parent)
    : EffectPackPreviewModel(std::move(id), Options(), parent) {}

EffectPackPreviewModel::EffectPackPreviewModel(QString id, Options options, QObject* parent)
    : QObject(parent), id_(std::move(id)), options_(std::move(options)),
      network_(options_.network ? options_.network : new QNetworkAccessManager(this)),
      text_(tr("Downloading Preview Pack…")) {}

EffectPackPreviewModel::~EffectPackPreviewModel() {
    if (!task_) return;
    disconnect(task_, nullptr, this, nullptr);
    task_->abort();
    task_->deleteLater();
}

std::optional<QUrl> EffectPackPreviewModel::previewPackURL(const QUrl& base, const QString& id) {
    if (!base.isValid() || base.host().isEmpty()) return std::nullopt;
    QStringList segments;
    for (const QString& segment : id.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) return std::nullopt;
        segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    }
    if (segments.isEmpty()) return std::nullopt;
    QString basePath = base.path(QUrl::FullyEncoded);
    if (!basePath.endsWith(QLatin1Char('/'))) basePath += QLatin1Char('/');
    QUrl url = base;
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
    if (downloadRequested_) return;
    downloadRequested_ = true;
    QTimer::singleShot(options_.startDelay, this, &EffectPackPreviewModel::start);
}

void EffectPackPreviewModel::closeEffectPackPreview() {
    if (task_) task_->abort();
}

void EffectPackPreviewModel::start() {
    const QString base = options_.baseURL ? *options_.baseURL : effectPackPreviewBaseURL(QSettings());
    const auto permitted = permittedServiceURL(base);
    if (!permitted) return fail("no permitted preview address is set");
    const auto url = previewPackURL(*permitted, id_);
    if (!url) return fail("its path names no pack under the preview address");

    QNetworkRequest request(*url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    received_.clear();
    tooLarge_ = false;
    QNetworkReply* reply = network_->get(request);
    task_ = reply;
    const auto stopAsTooLarge = [this, reply] {
        tooLarge_ = true;
        received_.clear();
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, stopAsTooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > options_.maxBytes) stopAsTooLarge();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, stopAsTooLarge] {
        if (tooLarge_) return;
        received_ += reply->readAll();
        if (received_.size() > options_.maxBytes) stopAsTooLarge();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (total <= 0) return;
        fractionCompleted_ = std::clamp(double(received) / double(total), 0.0, 1.0);
        emit changed();
    });
    connect(reply, &QNetworkReply::finished, this, &EffectPackPreviewModel::taskEnded);
    set(DownloadStatus::downloading, text_);
}

void EffectPackPreviewModel::taskEnded() {
    QNetworkReply* reply = task_;
    task_ = nullptr;
    if (!reply) return;
    if (!tooLarge_ && reply->isOpen()) received_ += reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const int answer = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();

    set(DownloadStatus::decompress, tr("Preparing Preview Pack…"));
    if (tooLarge_ || received_.size() > options_.maxBytes) return fail("it is larger than any effect pack can be");
    if (error == QNetworkReply::OperationCanceledError) return fail({}); // the user's own cancel
    if (error != QNetworkReply::NoError) return fail(errorText.toStdString());
    if (answer != 200) return fail("the server answered " + std::to_string(answer));

    auto sealed = std::make_shared<const Bytes>(received_.begin(), received_.end());
    received_ = QByteArray();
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
            if (!self) return;
            if (!pack) return self->fail(failure);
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

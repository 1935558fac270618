/*
 * Runs drags of photos and supplies their data on demand. beginDrag() blocks in QDrag::exec()
 * while the mime data answers the receiver: the photo records are encoded at once, while a request
 * for file URLs starts downloads and waits for them in a nested event loop. Other code can
 * therefore run in the middle of both, which is why the session flag and the checks of the client
 * pointer are there.
 */
#include "Pluff/Unsplash/Widgets/UnsplashDragOut.h"

#include "Pluff/Model/PasteboardFiles.h"
#include "Pluff/Model/StockPhotos.h"
#include "Pluff/Unsplash/UnsplashLayout.h"
#include "Pluff/Unsplash/Widgets/UnsplashThumbnails.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Base/Uuid.h"

#include <QDrag>
#include <QEventLoop>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace pluff {

UnsplashDragMimeData::UnsplashDragMimeData(std::vector<UnsplashPhoto> photos, UnsplashClient& client,
                                           UnsplashDownloadOptions options)
    : m_photos(std::move(photos)), m_client(&client), m_options(std::move(options)) {}

QStringList UnsplashDragMimeData::formats() const {
    return {QString::fromLatin1(stockPhotoMimeType), QStringLiteral("text/uri-list")};
}

bool UnsplashDragMimeData::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

QVariant UnsplashDragMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType == QLatin1String(stockPhotoMimeType)) {
        std::vector<StockPhoto> photos;
        for (const auto& photo : m_photos) photos.push_back({photo.id, QByteArray::fromStdString(encodeUnsplashPhoto(photo))});
        return encodedStockPhotos(photos);
    }
    if (mimeType != QLatin1String("text/uri-list")) return {};
    // The result is kept even when it is empty, so a receiver that asks again gets the same list
    // and no second download starts.
    if (!m_written) m_written = writeFiles();
    return uriListData(*m_written, type);
}

QList<QUrl> UnsplashDragMimeData::writeFiles() const {
    // The client pointer turns null by itself if the client is destroyed while the data object
    // lives on.
    if (!m_client || m_photos.empty()) return {};
    ++m_downloadsStarted;
    UnsplashDownloadOptions options = m_options;
    if (!options.network) options.network = &m_client->network();
    if (options.folder.empty()) {
        // The random name gives each request its own folder. mkdir also fails on a folder that
        // already exists, so one is never shared, and mode 0700 keeps other users out.
        const fs::path folder = Folders::tempDir() / ("dragged-photos-" + Uuid::random().text());
        if (::mkdir(folder.c_str(), 0700) != 0) {
            logs::unsplash().error("Could not make the folder for dragged photos.");
            return {};
        }
        options.folder = folder;
    }
    // The receiver waits for the answer: the downloads run now, and the event loop turns until
    // they have all ended.
    std::optional<UnsplashDownloads> downloads;
    QEventLoop loop;
    downloadUnsplashPhotos(m_photos, options, nullptr, [&](UnsplashDownloads result) {
        downloads = std::move(result);
        loop.quit();
    });
    // The callback may already have run inside the call above. Its quit() would then have come
    // before exec() and be lost, and the loop would wait forever.
    if (!downloads) loop.exec();
    QList<QUrl> urls;
    for (const auto& [photo, file] : downloads->files) {
        // Checked again, because the client may have been destroyed while the loop ran.
        if (m_client) m_client->trackDownload(photo);
        urls.push_back(fileURL(file));
    }
    // With 5 photos and 3 files written, the log says 2 failed; the receiver still gets the 3.
    if (urls.size() < qsizetype(m_photos.size()))
        logs::unsplash().error("Dragged photos couldn't all be written: " + std::to_string(m_photos.size() - std::size_t(urls.size())) +
                               " failed");
    return urls;
}

UnsplashDragSource& UnsplashDragSource::shared() {
    static UnsplashDragSource source;
    return source;
}

// Before the first drag there is no end time, and clicks count.
bool UnsplashDragSource::acceptsClicks() const {
    return !m_sessionActive && (!m_lastSessionEnded || m_lastSessionEnded->elapsed() >= 300);
}

void UnsplashDragSource::beginDrag(const UnsplashPhoto& photo, const std::vector<UnsplashPhoto>& selection, QWidget& view,
                                   UnsplashClient& client) {
    // Events are still handled while exec() runs below, so a second drag could otherwise start
    // inside the first.
    if (m_sessionActive) return;
    const std::vector<UnsplashPhoto> photos = unsplashDraggedPhotos(photo, selection);
    m_sessionActive = true;
    auto* drag = new QDrag(&view);
    drag->setMimeData(new UnsplashDragMimeData(photos, client));
    // The pressed photo comes last in the list, so it is the one pictured.
    const QPixmap image = unsplashDragImage(photos.back(), view.devicePixelRatioF(), view.palette().color(QPalette::Mid));
    drag->setPixmap(image);
    // The pixmap's size is in device pixels and the hot spot in logical ones: 240 pixels at a
    // ratio of 2 are 120 wide, with the centre at 60.
    drag->setHotSpot(QPoint(int(image.width() / image.devicePixelRatio() / 2), int(image.height() / image.devicePixelRatio() / 2)));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    m_sessionActive = false;
    m_lastSessionEnded.emplace();
    m_lastSessionEnded->start();
}

QPixmap unsplashDragImage(const UnsplashPhoto& photo, qreal pixelRatio, const QColor& placeholder) {
    const Size size = unsplashDragImageSize(photo.width, photo.height);
    // Sized in device pixels; with the ratio set before the painter opens, all drawing below is in
    // logical units.
    QPixmap pixmap(QSize(int(size.width * pixelRatio), int(size.height * pixelRatio)));
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, size.width, size.height);
    QPainterPath rounded;
    rounded.addRoundedRect(bounds, 6, 6);
    painter.setClipPath(rounded);
    if (const UnsplashThumbnail* cached = unsplashThumbnailCache().object(QString::fromStdString(photo.id)))
        painter.drawImage(bounds, cached->image);
    else
        painter.fillRect(bounds, placeholder);
    return pixmap;
}

} // namespace pluff

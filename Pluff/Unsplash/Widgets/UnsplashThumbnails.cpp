/*
 * Serves photo thumbnails from a shared cache and downloads those that are missing. image() never
 * waits: a hit returns the cached picture, a miss returns null, and loaded() is emitted once a
 * started download has been stored, so that the caller can ask again. The cache is shared by the
 * loaders, while the set of running downloads belongs to one loader.
 */
#include "Pluff/Unsplash/Widgets/UnsplashThumbnails.h"

#include "Pluff/Unsplash/UnsplashConfiguration.h"
#include "Pluff/Unsplash/UnsplashLayout.h"

namespace pluff {

QColor unsplashPlaceholderColor(const UnsplashPhoto& photo, const QPalette& palette) {
    if (const auto rgb = unsplashPlaceholderRGB(photo.color)) return QColor((*rgb)[0], (*rgb)[1], (*rgb)[2]);
    QColor fallback = palette.color(QPalette::WindowText);
    fallback.setAlphaF(0.2f);
    return fallback;
}

QCache<QString, UnsplashThumbnail>& unsplashThumbnailCache() {
    static QCache<QString, UnsplashThumbnail> cache(unsplashThumbnailCacheLimitKiB);
    return cache;
}

UnsplashThumbnailLoader::UnsplashThumbnailLoader(QNetworkAccessManager* network, std::optional<QUrl> imageBase,
                                                 QObject* parent)
    : QObject(parent), m_network(network ? network : &unsplashNetwork()), m_imageBase(std::move(imageBase)) {}

const QImage* UnsplashThumbnailLoader::image(const UnsplashPhoto& photo) {
    const QString id = QString::fromStdString(photo.id);
    // The pointer leads into the cache, so it holds only until the entry is evicted or replaced;
    // use it at once.
    if (UnsplashThumbnail* cached = unsplashThumbnailCache().object(id)) return &cached->image;
    if (m_loading.contains(id)) return nullptr;
    const auto base = m_imageBase ? m_imageBase : unsplashImageBaseURL(unsplashSettings());
    if (!base || !hasOriginOf(photo.urls.small, *base)) return nullptr;
    m_loading.insert(id);
    auto* transfer = new Transfer(
        *m_network, QNetworkRequest(photo.urls.small), TransferLimits{qint64(10) << 20},
        [this, id](TransferResult result) {
            // Cleared before the checks below, so that a photo whose download failed can be tried
            // again.
            m_loading.remove(id);
            if (!result.succeeded()) return;
            QImage image = QImage::fromData(result.body);
            if (image.isNull()) return;
            // Taken before the image is moved away. 480,000 bytes of pixels and a 40,000-byte file
            // cost 507 + 1 = 508; the 1 keeps small entries from costing nothing.
            const qsizetype cost = (image.sizeInBytes() + result.body.size()) / 1024 + 1;
            unsplashThumbnailCache().insert(id, new UnsplashThumbnail{std::move(image), result.body}, cost);
            emit loaded(id);
        },
        {}, this);
    transfer->setDeleteWhenDone();
    return nullptr;
}

} // namespace pluff

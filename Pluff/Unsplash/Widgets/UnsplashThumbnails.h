#pragma once
// Loaded stock-photo thumbnails: one process-wide cache keyed by photo id, bounded by the bytes it
// holds (the least recently used go first), and a loader that fetches a photo's small rendition
// through the stock-photo session, only from the configured image host. A failed fetch or a body
// that is no image leaves no entry. Main thread.

#include "Pluff/Unsplash/UnsplashNetwork.h"
#include "Pluff/Unsplash/UnsplashPhoto.h"

#include <QByteArray>
#include <QCache>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QSet>
#include <QString>

#include <optional>

namespace pluff {

struct UnsplashThumbnail {
    QImage image;
    QByteArray encoded; // the file as it came, for others who decode it themselves
};

// The colour a photo's tile shows until its picture comes: the photo's own ("#RRGGBB"), else the
// palette's text at 20 %.
QColor unsplashPlaceholderColor(const UnsplashPhoto& photo, const QPalette& palette);

// The shared cache; its cost is kilobytes, its limit 64 MiB.
QCache<QString, UnsplashThumbnail>& unsplashThumbnailCache();
inline constexpr qsizetype unsplashThumbnailCacheLimitKiB = 64 * 1024;

class UnsplashThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // `network` none: the stock-photo session; `imageBase` none: the settings'.
    explicit UnsplashThumbnailLoader(QNetworkAccessManager* network = nullptr, std::optional<QUrl> imageBase = std::nullopt,
                                     QObject* parent = nullptr);

    // The cached image, or none while it loads (a load is started once per photo at a time).
    const QImage* image(const UnsplashPhoto& photo);

signals:
    void loaded(const QString& id);

private:
    QNetworkAccessManager* m_network;
    std::optional<QUrl> m_imageBase;
    QSet<QString> m_loading;
};

} // namespace pluff

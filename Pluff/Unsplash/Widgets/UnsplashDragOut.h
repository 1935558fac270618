#pragma once
// Photos dragged out of the search window. The drag carries our own type (the photos' records as
// one JSON list, which the main window reads and imports) and "text/uri-list", made only when a
// receiver asks for it: then each photo's full file is downloaded (at most 4 at once) into a new
// private folder under the name an import would give it, and each one written is reported to the
// service. A drop on the main window never asks for the files, so none is written.
// Main thread.

#include "Pluff/Unsplash/UnsplashClient.h"
#include "Pluff/Unsplash/UnsplashDownloads.h"

#include <QElapsedTimer>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>

#include <optional>
#include <vector>

class QWidget;

namespace pluff {

class UnsplashDragMimeData final : public QMimeData {
    Q_OBJECT
public:
    UnsplashDragMimeData(std::vector<UnsplashPhoto> photos, UnsplashClient& client, UnsplashDownloadOptions options = {});

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    // How many times the files were asked for and written (0 or 1).
    int downloadsStarted() const { return m_downloadsStarted; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QList<QUrl> writeFiles() const;

    std::vector<UnsplashPhoto> m_photos;
    QPointer<UnsplashClient> m_client;
    UnsplashDownloadOptions m_options;
    mutable std::optional<QList<QUrl>> m_written;
    mutable int m_downloadsStarted = 0;
};

// The one drag source of the search window.
class UnsplashDragSource {
public:
    static UnsplashDragSource& shared();

    bool sessionActive() const { return m_sessionActive; }
    // Whether a click on a thumbnail counts: not while a drag runs, nor within 0.3 s after one.
    bool acceptsClicks() const;

    // Drags the photo, or all picked photos when it is one of them (it last), from `view`.
    void beginDrag(const UnsplashPhoto& photo, const std::vector<UnsplashPhoto>& selection, QWidget& view,
                   UnsplashClient& client);

private:
    bool m_sessionActive = false;
    std::optional<QElapsedTimer> m_lastSessionEnded;
};

// The drag image: the cached thumbnail (else a placeholder) in a rounded rectangle of the size
// unsplashDragImageSize() gives, at the pixel ratio.
QPixmap unsplashDragImage(const UnsplashPhoto& photo, qreal pixelRatio, const QColor& placeholder);

} // namespace pluff

#pragma once
// The search window's results: one tile per photo in as many columns of at least 220 points as the
// width allows, sharing the width between them and centred, 16 points apart, 20 points in from the
// edges. A tile keeps 4:3 and shows the photo (cropped to it, or whole in its own shape), and,
// picked or under the pointer, the credit and the pixel size over its bottom, the credit's name
// and "Unsplash" linking to their pages. A click on a link opens it; elsewhere it picks or unpicks
// the photo; a drag takes photos out; the last photo coming into view loads the next page.
// Main thread.

#include "Pluff/Unsplash/UnsplashLayout.h"
#include "Pluff/Unsplash/UnsplashSearchModel.h"
#include "Pluff/Unsplash/Widgets/CreditLine.h"

#include <QListView>
#include <QPersistentModelIndex>

#include <functional>
#include <optional>

namespace pluff {

class UnsplashThumbnailLoader;

class UnsplashPhotoGrid final : public QListView {
    Q_OBJECT
public:
    struct Parts {
        UnsplashSearchModel& model;
        UnsplashClient& client;                 // for the files of dragged photos
        UnsplashThumbnailLoader& thumbnails;
        std::function<bool()> cropsThumbnails;  // the stored Crop Thumbnails choice
    };
    explicit UnsplashPhotoGrid(Parts parts, QWidget* parent = nullptr);

    // Follows the model: a new generation starts over at the top, more photos are appended.
    void follow();
    const UnsplashPhoto* photo(int row) const;
    // The columns as laid out now.
    const UnsplashGridColumns& columns() const { return m_columns; }
    // Where the tile of the row shows its photo, and its credit line (when its strip shows).
    QRectF photoFrame(int row) const;
    std::optional<CreditLine> creditLine(int row) const;

protected:
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions actions) override;
    void leaveEvent(QEvent* event) override;

private:
    class Photos;
    class Tile;

    void layOutColumns();
    void loadMoreWhenLastShows();
    std::optional<QUrl> linkAt(QPoint point) const;

    Parts m_parts;
    Photos* m_photos;
    UnsplashGridColumns m_columns;
    QPersistentModelIndex m_pressed;
    std::optional<QUrl> m_pressedLink;
    std::optional<QPoint> m_pointer; // over the viewport
};

} // namespace pluff

#pragma once
// Dragging thumbnails out of the image grid to get processed files wherever they are dropped.
//
// - A drag started on a selected thumbnail takes the whole selection (in list order); on an
//   unselected one it selects that image and takes it alone.
// - Nothing is encoded while the drag is under way: the file list ("text/uri-list") is made when
//   the drop target asks for it. Then each image is exported through the export controller's
//   promised export, named by its output name (exportFilename at its list position, made unique
//   within the drag), into a private folder of the session temporary folder, and the URLs of the
//   files written are answered. An image that fails is logged and left out.
// - The pointer carries one composed picture: the image under the pointer, 96 points square with
//   the theme's corner radius (at most 48), a badge with the expected total size and the output
//   format ("1.2 MB JPEG", or "JPEG" alone when some image has neither a current estimate nor a
//   cached encoding), and up to two more images stacked behind it.
// - While the drag runs the model's `isDraggingOut` is set (drops are then ignored), and clicks
//   on the grid are ignored until 0.3 s after it ended.
// Main thread.

#include "Pluff/Export/ExportController.h"
#include "Pluff/Model/Model.h"

#include <QImage>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDrag;
class QPainter;
class QWidget;

namespace pluff {

class DragSession;

// One dragged image: what is written and the naming index.
struct PromisedImage {
    ItemPtr item;
    ProcessParams settings;
    std::int64_t index = 0;
};

// The data of a drag-out: offers "text/uri-list" and writes the files only when asked.
class PromisedFilesMimeData : public QMimeData {
    Q_OBJECT
public:
    using MakeEncoder = std::function<std::shared_ptr<ExportEncoder>(const ProcessParams&)>;

    PromisedFilesMimeData(std::vector<PromisedImage> images, ExportController& controller, MakeEncoder makeEncoder);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    // How many exports were started (none until the list is asked for).
    int exportsStarted() const { return m_exportsStarted; }
    // The folder the files went to, once written.
    const std::optional<std::filesystem::path>& folder() const { return m_folder; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QList<QUrl> writeFiles() const;

    std::vector<PromisedImage> m_images;
    QPointer<ExportController> m_controller;
    MakeEncoder m_makeEncoder;
    mutable std::optional<QList<QUrl>> m_written;
    mutable std::optional<std::filesystem::path> m_folder;
    mutable int m_exportsStarted = 0;
};

struct GridDragParts {
    Model* model = nullptr;            // none: the shared model
    DragSession* session = nullptr;    // none: the shared session
    std::function<double()> clock;     // seconds; none: a steady clock
    // Runs the drag and answers the drop action; none: QDrag::exec with the copy action.
    std::function<Qt::DropAction(QDrag&)> exec;
    // The byte count of a current estimate of the item for the settings; none: the shared size
    // estimator's.
    std::function<std::optional<std::uint64_t>(const Item&, const ProcessParams&)> currentEstimate;
    double cornerRadius = -1;          // below 0: the theme's grid item radius
};

class GridExportDraggingSource : public QObject {
    Q_OBJECT
public:
    using Parts = GridDragParts;

    static constexpr double dragDistance = 8;
    static constexpr double clickQuietSeconds = 0.3;
    static constexpr double imageSize = 96;

    static GridExportDraggingSource& shared();
    explicit GridExportDraggingSource(Parts parts = {}, QObject* parent = nullptr);

    bool sessionActive() const { return m_sessionActive; }
    // Whether a click on the grid is to be ignored: during a drag and 0.3 s after it.
    bool ignoresClicks() const;

    // Starts the drag of `item` (and the selection it belongs to) from `source`; at most one at a
    // time. `thumbnails` gives the picture of an item (its grid tile).
    void beginDrag(const ItemPtr& item, const ProcessParams& settings, QWidget* source,
                   const std::function<QImage(const Item&)>& thumbnails);

    QString dragBadgeText(const std::vector<ItemPtr>& items, const ProcessParams& settings) const;
    double cornerRadius() const;
    // The pointer's picture: the lead image with its badge and up to two images behind it.
    QImage composeDragImage(const std::vector<QImage>& images, const QString& badge, qreal devicePixelRatio) const;

    // The last drag's data (tests ask it for the file list).
    PromisedFilesMimeData* lastData() const { return m_lastData; }

private:
    Model& model() const;
    double now() const;

    Parts m_parts;
    bool m_sessionActive = false;
    double m_lastSessionEnded = -1e9;
    QPointer<PromisedFilesMimeData> m_lastData;
};

// One dragged picture filling `square` (cut to it), clipped to `cornerRadius`, with the badge in
// its lower right corner when `badge` is not empty.
void drawDragImage(QPainter& painter, const QImage& image, const QString& badge, double cornerRadius,
                   const QRectF& square);
void drawDragBadge(QPainter& painter, const QString& badge, double cornerRadius, const QRectF& square);

} // namespace pluff

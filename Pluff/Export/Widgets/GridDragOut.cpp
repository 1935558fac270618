/*
 * Lets images be dragged out as files that are written only when the receiver asks for them.
 * beginDrag gathers the images, wraps them in the mime data, composes the picture under the
 * pointer and stays in the drag until it ends. The receiver's request arrives in retrieveData,
 * whose first call exports the images into a new temporary folder and turns an event loop until
 * they have reported. The session flag and the model's dragging state are set before the drag and
 * cleared after it, which also starts the short time in which clicks are ignored.
 */
#include "Pluff/Export/Widgets/GridDragOut.h"

#include "Pluff/Estimates/ImageListSizeEstimator.h"
#include "Pluff/Export/ProcessedExport.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Model/DragSession.h"
#include "Pluff/Model/PasteboardFiles.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Base/Values.h"
#include "PluffCore/Naming/OutputNames.h"

#include <QCoreApplication>
#include <QDrag>
#include <QEventLoop>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace pluff {

namespace fs = std::filesystem;

// MARK: - The promised files

PromisedFilesMimeData::PromisedFilesMimeData(std::vector<PromisedImage> images, ExportController& controller,
                                             MakeEncoder makeEncoder)
    : m_images(std::move(images)), m_controller(&controller), m_makeEncoder(std::move(makeEncoder)) {}

QStringList PromisedFilesMimeData::formats() const { return {QStringLiteral("text/uri-list")}; }

bool PromisedFilesMimeData::hasFormat(const QString& mimeType) const {
    return mimeType == QLatin1String("text/uri-list");
}

QVariant PromisedFilesMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != QLatin1String("text/uri-list")) return {};
    // A receiver may ask for the data more than once. The list of the first request is kept, even
    // an empty one, so later requests neither export again nor produce a second folder.
    if (!m_written) m_written = writeFiles();
    return uriListData(*m_written, type);
}

QList<QUrl> PromisedFilesMimeData::writeFiles() const {
    if (!m_controller || m_images.empty()) return {};
    const fs::path folder = Folders::tempDir() / ("drag-" + Uuid::random().text());
    // Mode 0700 keeps the folder to the current user. mkdir also fails when the path exists, so
    // the exports start in an empty folder.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        logs::exporting().error("Could not make the folder for dragged images.");
        return {};
    }
    m_folder = folder;
    std::vector<std::string> names;
    for (const auto& image : m_images) names.push_back(exportFilename(*image.item, image.settings, image.index));
    // Different images can lead to the same filename, and they all go into one folder. The names
    // must stay in the order of the images, as names[i] belongs to m_images[i] below.
    names = uniqueNames(names, true);

    // The receiver waits for the answer: the exports run now, and the event loop turns until every
    // one has reported (or the controller has gone, which ends the rest as failures).
    struct Progress {
        std::vector<std::optional<QUrl>> written;
        int pending = 0;
        QPointer<QEventLoop> loop;
    };
    // The completions share ownership of the progress, so one that answers after this function has
    // returned still writes to live memory. The loop lives on the stack, and its QPointer turns
    // null when it is gone.
    auto progress = std::make_shared<Progress>();
    progress->written.resize(m_images.size());
    // The full count is set before the first export starts, because an export may answer at once.
    // Counting up per start with three images would let the first answer reach zero while two were
    // still to come.
    progress->pending = int(m_images.size());
    QEventLoop loop;
    progress->loop = &loop;
    // Without the controller no more answers can be relied on, so its end also ends the wait.
    // Images without an answer keep an empty slot and count as failed.
    QObject::connect(m_controller.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    // The controller is checked before each export, since it may go away while an earlier one is
    // being started.
    for (std::size_t i = 0; i < m_images.size() && m_controller; ++i) {
        const auto& image = m_images[i];
        const fs::path file = folder / names[i];
        ++m_exportsStarted;
        m_controller->exportPromised(
            image.item, exportSettings(image.settings), m_makeEncoder(image.settings), file,
            [progress, i, file](std::optional<PromisedExportError> error) {
                if (error)
                    logs::exporting().error("A dragged image could not be written: " + file.filename().string() +
                                            (*error == PromisedExportError::cancelled ? " (cancelled)" : ""));
                else
                    progress->written[i] = fileURL(file);
                if (--progress->pending == 0 && progress->loop) progress->loop->quit();
            });
    }
    // The loop is entered only while answers are outstanding. A quit sent before exec has no
    // effect, so entering it after the last answer would wait without end.
    if (progress->pending > 0 && m_controller) loop.exec();
    QList<QUrl> urls;
    // The slots keep the order of the images whatever order the exports finish in, and failed ones
    // are left out.
    for (const auto& url : progress->written)
        if (url) urls.push_back(*url);
    return urls;
}

// MARK: - Drawing

void drawDragBadge(QPainter& painter, const QString& badge, double cornerRadius, const QRectF& square) {
    // The inset grows with the rounding so that the badge stays clear of the corner. With a radius
    // of 10 and a square 100 wide, the inset is 6 and the text may take 100 - 12 - 10 = 78.
    const double inset = std::max(5.0, 0.6 * cornerRadius);
    const double available = square.width() - 2 * inset - 10;
    QFont font;
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(9);
    // Text that is too wide first gets the smaller font. If it still does not fit, its width is
    // capped at the available space and the end is elided when drawn.
    if (QFontMetricsF(font).horizontalAdvance(badge) > available) font.setPixelSize(8);
    const QFontMetricsF metrics(font);
    const double textWidth = std::min(available, std::ceil(metrics.horizontalAdvance(badge)));
    const double textHeight = std::ceil(metrics.height());
    // The capsule is placed from the lower right corner of the square, with 5 points beside the
    // text on each side and 2 above and below.
    const QRectF capsule(square.right() - inset - (textWidth + 10), square.bottom() - inset - (textHeight + 4),
                         textWidth + 10, textHeight + 4);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, QColor(10, 132, 255));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(capsule.left() + 5, capsule.center().y() - metrics.height() / 2, textWidth, metrics.height()),
                     Qt::AlignCenter, metrics.elidedText(badge, Qt::ElideRight, textWidth));
}

void drawDragImage(QPainter& painter, const QImage& image, const QString& badge, double cornerRadius,
                   const QRectF& square) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(square, cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    if (image.isNull())
        painter.fillPath(clip, QColor(128, 128, 128, 160));
    else
        drawImageFilling(painter, image, square);
    // The rounded clip is for the picture only and is lifted before the badge is drawn. The final
    // restore brings back the caller's clip, hints, pen and font.
    painter.setClipping(false);
    if (!badge.isEmpty()) drawDragBadge(painter, badge, cornerRadius, square);
    painter.restore();
}

// MARK: - The source

GridExportDraggingSource& GridExportDraggingSource::shared() {
    // The shared source is never deleted, so it is not torn down during program exit, when objects
    // it uses may be gone already.
    static auto* source = new GridExportDraggingSource();
    return *source;
}

GridExportDraggingSource::GridExportDraggingSource(Parts parts, QObject* parent)
    : QObject(parent), m_parts(std::move(parts)) {
    // The steady clock does not jump when the system time is changed, which would otherwise
    // stretch or cut the quiet time after a drag.
    if (!m_parts.clock)
        m_parts.clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
}

Model& GridExportDraggingSource::model() const { return m_parts.model ? *m_parts.model : Model::shared(); }
double GridExportDraggingSource::now() const { return m_parts.clock(); }

bool GridExportDraggingSource::ignoresClicks() const {
    return m_sessionActive || now() - m_lastSessionEnded < clickQuietSeconds;
}

double GridExportDraggingSource::cornerRadius() const {
    // A negative radius in the parts stands for the theme's value. Either way the result is capped
    // at 48.
    const double radius = m_parts.cornerRadius >= 0 ? m_parts.cornerRadius : PluffState::shared().theme().gridItemCornerRadius;
    return std::min(radius, 48.0);
}

// The size is shown only when it is known for every image: one missing size among three leaves the
// format title alone, as a partial sum would mislead. Each size comes from a current estimate or
// else from the bytes of a cached encoding.
QString GridExportDraggingSource::dragBadgeText(const std::vector<ItemPtr>& items, const ProcessParams& settings) const {
    const auto format = settings.effective().compression.format;
    const QString title = QString::fromUtf8(std::string(pluff::title(format)).c_str());
    std::uint64_t total = 0;
    for (const auto& item : items) {
        std::optional<std::uint64_t> size;
        if (m_parts.currentEstimate) {
            size = m_parts.currentEstimate(*item, settings);
        } else {
            auto& estimator = ImageListSizeEstimator::shared();
            if (estimator.hasCurrentEstimate(*item, settings))
                if (const auto estimate = estimator.estimate(*item)) size = estimate->bytes;
        }
        if (!size)
            if (const auto data = ProcessedImageEncoder::cachedData(*item, settings)) size = data->size();
        if (!size) return title;
        total += *size;
    }
    return QCoreApplication::translate("GridDragOut", "%1 %2", "Drag badge: total size, then image format")
        .arg(QString::fromStdString(binaryString(static_cast<std::int64_t>(total))), title);
}

// With three images the canvas is 8 points larger than one picture. The rearmost is drawn at (8,
// 0), the middle one at (4, 4) and the lead at (0, 8). Painting goes from back to front so that
// the lead covers the others, and an empty list gives one grey square.
QImage GridExportDraggingSource::composeDragImage(const std::vector<QImage>& images, const QString& badge,
                                                  qreal devicePixelRatio) const {
    // The lead image in front, up to two behind it, each 4 points further up and to the right.
    const int behind = std::min<int>(2, std::max<int>(0, int(images.size()) - 1));
    const double side = imageSize + 4 * behind;
    QImage canvas(QSize(int(std::ceil(side * devicePixelRatio)), int(std::ceil(side * devicePixelRatio))),
                  QImage::Format_ARGB32_Premultiplied);
    // The canvas is sized in device pixels, and setting the ratio before painting lets all
    // positions below be given in points.
    canvas.setDevicePixelRatio(devicePixelRatio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    for (int k = behind; k >= 1; --k) {
        painter.setOpacity(0.85);
        drawDragImage(painter, images[std::size_t(k)], {}, cornerRadius(), QRectF(4 * k, 4 * (behind - k), imageSize, imageSize));
    }
    painter.setOpacity(1);
    drawDragImage(painter, images.empty() ? QImage() : images.front(), badge, cornerRadius(),
                  QRectF(0, 4 * behind, imageSize, imageSize));
    return canvas;
}

void GridExportDraggingSource::beginDrag(const ItemPtr& item, const ProcessParams& settings, QWidget* source,
                                         const std::function<QImage(const Item&)>& thumbnails) {
    // Events are still handled while a drag runs, so a second start can arrive before the first
    // has ended. It is refused here.
    if (m_sessionActive || !item || !source) return;
    Model& list = model();
    std::vector<ItemPtr> dragged{item};
    // Dragging a selected image takes the whole selection along, in list order. An image outside
    // the selection is selected first and dragged alone.
    if (list.isSelected(item)) {
        auto ordered = list.orderedSelection();
        if (ordered.size() > 1) dragged = std::move(ordered);
    } else {
        list.select(item);
    }
    m_sessionActive = true;
    list.setDraggingOut(true);
    DragSession& session = m_parts.session ? *m_parts.session : DragSession::shared();
    if (!session.isSettling()) session.reset();

    // Filenames use the image's index in the whole list, not its place in the drag: images at 4
    // and 7 keep 4 and 7 instead of 0 and 1. The place in the drag serves only for an image that
    // is not in the list.
    const auto positions = itemIndicesByID(list.items());
    std::vector<PromisedImage> promised;
    for (std::size_t p = 0; p < dragged.size(); ++p) {
        const auto found = positions.find(dragged[p]->id());
        promised.push_back({dragged[p], settings, found != positions.end() ? found->second : std::int64_t(p)});
    }
    // The files may be asked for when the model is already gone, so the encoder factory holds a
    // guarded pointer and then makes a plain export encoder itself.
    QPointer<Model> modelPointer(&list);
    auto* data = new PromisedFilesMimeData(std::move(promised), list.exportController(),
                                           [modelPointer](const ProcessParams& s) -> std::shared_ptr<ExportEncoder> {
                                               if (modelPointer) return modelPointer->makeEncoder(s);
                                               return std::make_shared<ProcessedExportEncoder>(s);
                                           });
    m_lastData = data;

    // The lead picture is the image under the pointer, then the others in list order.
    std::vector<QImage> pictures{thumbnails(*item)};
    // Three pictures are enough, since the composed image shows the lead and at most two behind
    // it. Further thumbnails are not requested.
    for (const auto& other : dragged)
        if (other->id() != item->id() && pictures.size() < 3) pictures.push_back(thumbnails(*other));
    // The drag is a child of the source widget and is deleted with it, which can happen while the
    // drag runs. The guarded pointer keeps the later deleteLater from touching a deleted object.
    QPointer<QDrag> drag = new QDrag(source);
    drag->setMimeData(data);
    const QImage picture = composeDragImage(pictures, dragBadgeText(dragged, settings), source->devicePixelRatioF());
    drag->setPixmap(QPixmap::fromImage(picture));
    // The pointer holds the middle of the lead picture, which sits at the bottom left of the
    // canvas. The pixel height is divided by the ratio to get points; with two pictures behind,
    // the spot lies 8 points below half a picture.
    drag->setHotSpot(QPoint(int(imageSize / 2), int(picture.height() / picture.devicePixelRatio() - imageSize / 2)));
    if (m_parts.exec)
        m_parts.exec(*drag);
    else
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (drag) drag->deleteLater();

    // This runs once the drag has ended, dropped or not. The end time must be taken here, as
    // ignoresClicks measures the quiet time from it.
    m_sessionActive = false;
    m_lastSessionEnded = now();
    if (modelPointer) modelPointer->setDraggingOut(false);
    // A session that is still settling is left as it is, both here and at the start; otherwise its
    // state is cleared for the next drag.
    if (!session.isSettling()) session.reset();
}

} // namespace pluff

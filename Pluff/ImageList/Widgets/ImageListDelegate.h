#pragma once
// How one image of the list is drawn: as a full-width row (thumbnail, name, details line, size
// column) or as a square tile (thumbnail with a name and a compact size caption under it).
//
// `ImageListRow` holds everything a row shows; the list keeps one per image and redraws a row only
// when its value changed. The painter lays a row out once (`ImageListRowLayout`) for drawing,
// tooltips and the retry mark's clicks alike.
//
// Selection look: a selected row is backed by the accent colour (the palette's highlight) while
// the window is active, by a quieter grey otherwise; on the accent every text and mark turns
// white. Neighbouring selected rows join into one band. A selected tile wears a 3-pt ring.
//
// Main thread.

#include "Pluff/Descriptions/ImageDescribeService.h"
#include "Pluff/ImageList/ImageListBadges.h"
#include "Pluff/ImageList/ImageListLayout.h"
#include "Pluff/ImageList/ImageListRowValues.h"
#include "Pluff/ImageList/SizeCaption.h"
#include "Pluff/Runtime/InterfacePreferences.h"

#include <QImage>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

struct ImageListRow {
    std::shared_ptr<Item> item;
    ImageListStyle style = ImageListStyle::grid;
    std::optional<std::string> uniqueName;
    bool selected = false;
    bool selectedAbove = false;
    bool selectedBelow = false;
    int index = 0;
    int selectionCount = 0;
    std::uint64_t settingsGeneration = 0; // the list's settings, compared once for all rows
    bool autoEstimateCompressedSize = true;
    bool showEffectOnThumbnails = true;
    std::optional<SizeEstimate> estimate;
    std::optional<PixelSize> originalPixels;
    std::uint64_t originalBytes = 0; // the file's size, once it could be read
    bool isEstimating = false;
    bool isFailed = false;
    std::optional<std::string> failureReason; // of a failed item, when known
    bool estimateIsCurrent = false;
    ImageDescriptionStatus descriptionStatus = ImageDescriptionStatus::idle;
    bool describingNow = false;
    std::uint64_t itemGeneration = 0; // hand edits, analyses and thumbnail of the item
    bool operator==(const ImageListRow& other) const;
};

// Everything a row shows, derived from the row and the settings.
struct ImageListRowContent {
    ImageListRowValues values;
    bool pending = false;          // the description is pending while the settings use one
    bool failedDescription = false;
    bool describing = false;       // the shimmer shows
    std::string displayedName;
    NameSegments segments;
    std::string nameTooltip;
    enum class Mark { none, retry, replace } mark = Mark::none;
    std::string markTooltip;
    std::optional<EditBadge> editBadge;
    std::size_t redactionCount = 0;
    Color redactionFill;
    RedactMode redactMode = RedactMode::redact;
    std::string details;           // list style: "4032×3024 · JPEG"
    SizeCaption caption;

    static ImageListRowContent make(const ImageListRow& row, const ProcessParams& settings);
};

// Where the parts of a row lie, in the view's coordinates.
struct ImageListRowLayout {
    QRectF background;  // list style: the selection band
    QRectF thumbnail;   // the frame the thumbnail fits in (the tile's square)
    QRectF editBadge;
    QRectF countBadge;
    QRectF mark;        // the retry or replace mark
    QRectF name;
    QRectF details;
    QRectF caption;     // the size caption
    QRectF captionBackground; // tile: behind name and caption while selected

    static ImageListRowLayout make(const QRectF& rect, const ImageListRow& row, const ImageListRowContent& content);
};

// The tile height for a tile `side` points wide; the row height.
double imageListTileHeight(double side);

class ImageListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // How the view hands the delegate what it draws.
    struct Source {
        std::function<const ImageListRow*(int row)> row;
        std::function<const ProcessParams&()> settings;
        std::function<QImage(const ImageListRow& row, int pixelSize)> thumbnail;
        std::function<double(int row)> opacity;     // the reveal after a drop
        std::function<double()> clock;              // seconds, for spinners and the shimmer
        std::function<bool()> windowActive;
        std::function<bool()> increasedContrast;
        std::function<QSize()> tileCell;            // the grid's cell, spacing included
        // The caption a row showed before its text last changed, and how far (0…1) the change has
        // faded; none when no change is under way.
        std::function<std::optional<std::pair<SizeCaption, double>>(int row)> captionChange;
        // The name shown before a description began or ended, and how far (0…1) the change has faded.
        std::function<std::optional<std::pair<std::string, double>>(int row)> nameChange;
    };

    explicit ImageListDelegate(Source source, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The tooltip of what lies at `point` in the row drawn in `rect`; empty for none.
    QString tooltipAt(const QRectF& rect, int row, const QPointF& point) const;
    // The name as the row drawn in `rect` shows it.
    QString shownName(const QRectF& rect, int row) const;
    // Whether `point` hits the row's retry mark.
    bool hitsRetryMark(const QRectF& rect, int row, const QPointF& point) const;

private:
    // A row's content and where its parts lie when drawn in a view rectangle.
    struct LaidOutRow {
        const ImageListRow* row;
        ImageListRowContent content;
        ImageListRowLayout layout;
    };
    std::optional<LaidOutRow> laidOut(const QRectF& viewRect, int row) const;

    Source m_source;
};

} // namespace pluff

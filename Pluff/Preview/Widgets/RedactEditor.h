#pragma once
// The redact and highlight editor over the preview: the current image turned and straightened on
// the zoomable editor canvas (20-point margin), every mark drawn as the export draws it (solid
// fills, highlighter strokes multiplied at 70 %, blurred and pixelated patches from coarse copies),
// the outside of the crop dimmed, and the user's gestures on the marks.
//
// - Marks (entries()): the item's hand-drawn regions at the editor's turn and angle first, then the
//   detections the settings switch on, leaving out dismissed ones and those a hand mark replaced
//   (same id); an analysis made at another turn or angle gives none. A mark being dragged shows
//   its live geometry.
// - Layers, bottom to top (also the hit-testing order): picture with its shadow, blur/pixelate
//   previews, solid marks, highlighter marks, crop dimming (even-odd) and outline, background
//   (click deselects, a drag of 3 points or more draws), one area per mark shaped as the mark
//   (click selects, drag of 1 point moves, right click opens its menu), the selected mark's two
//   end handles (drag re-strokes; Shift snaps to 45°), the stroke being drawn.
// - Every edit is one step of the window's history named by what it did ("Add Redaction",
//   "Move Highlight", "Change Width", …). Moving or reshaping a detected mark turns it into a hand
//   mark with the same id and dismisses the detection, in one step.
// - Width: only the floating bar's slider (RedactEditorState::widthEdited) reshapes the selected
//   mark live, keeping its end points; the slider's release commits once. Settings replaced in
//   between (a preset, another window) drop the live width.
// - Escape clears the selection, only for key presses of this editor's window while no popup or
//   modal dialog is open; with nothing selected it passes on.
// - Assistive technology: the editor ("Highlighter editor") holds one element per mark, named as
//   its tooltip, selected while it is the selection.
// - Cursors: open hand while Space pans or over the selected mark, crosshair elsewhere (and near
//   its ends); set on pointer moves and after state changes while no button is down.
// Main thread.

#include "Pluff/Items/Item.h"
#include "Pluff/Preview/Widgets/ZoomableEditorCanvas.h"

#include "PluffCore/Redact/RedactAppearance.h"
#include "PluffCore/Redact/RedactRegion.h"

#include <QImage>
#include <QPainterPath>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace pluff {

class EditHistory;
class RedactEditorState;
class UserDefaults;

// One mark as the editor shows it.
struct RedactEditorEntry {
    Uuid id;
    Rect rect;          // normalised, before `angle`
    double angle = 0;   // radians, clockwise
    RedactAppearance look;
    bool own = false;   // drawn by hand
    std::optional<RedactStyle> styleOverride;
    bool operator==(const RedactEditorEntry&) const = default;
};

namespace RedactMarkShape {
// The outline of a mark: `box` (canvas points) as a rectangle, a rounded rectangle of radius
// min(cornerRadius, half the shorter side) or an ellipse, turned by `angle` about its centre.
QPainterPath path(const QRectF& box, double angle, RedactShape shape, double cornerRadius);
} // namespace RedactMarkShape

// Coarse copies of the editor's source picture for blurred and pixelated marks, keyed by the
// source's serial number (QImage::cacheKey, never reused for another picture) and the copy's size.
// A copy of a new source drops every copy of the others.
class RedactPreviewCache {
public:
    // The source with about 1 / `scale` coarse pixels across its short side; none for an empty
    // source or a scale not above 0.
    std::optional<QImage> downsampled(const QImage& source, double scale);
    std::size_t size() const { return m_images.size(); }

private:
    std::map<std::string, QImage> m_images;
};

class RedactEditor : public ZoomableEditorCanvas {
    Q_OBJECT
public:
    // None of the references is owned.
    RedactEditor(std::shared_ptr<Item> item, UserDefaults& defaults, PreviewZoom& zoom, RedactEditorState& state,
                 QWidget* parent = nullptr);
    ~RedactEditor() override;

    void setItem(std::shared_ptr<Item> item);
    const std::shared_ptr<Item>& item() const { return m_item; }
    // The decoded picture before turning; none: the item's grid image.
    void setImage(QImage image);
    const QImage& image() const { return m_image; }
    void setHistory(std::weak_ptr<EditHistory> history) { m_history = std::move(history); }

    // The turn and angle the picture is shown at (the effective settings' for the item).
    int rotation() const;
    double straighten() const;
    // The turned and straightened frame in pixels.
    Size frameSize() const;
    std::vector<RedactEditorEntry> entries() const;
    // A mark's corner radius in canvas points, the export's rule scaled to a canvas `canvasWidth` wide.
    double cornerRadius(const Rect& rect, double canvasWidth) const;
    bool isSelected(const Uuid& id) const;
    // "Highlight" or "Redaction", by the settings' mode.
    QString ownMarkTitle() const;
    // The tooltip of the mark under a widget point; empty over none.
    QString toolTipAt(QPointF position) const;
    QCursor cursorAt(QPointF position) const;
    RedactPreviewCache& previews() { return m_previews; }

    // Where things are, in widget points: a mark's outline, the selected mark's end points.
    QPainterPath markPath(const RedactEditorEntry& entry) const;
    std::optional<std::pair<QPointF, QPointF>> selectedEndpoints() const;
    const std::optional<std::pair<QPointF, QPointF>>& drawing() const { return m_drawing; }

    // The edits (public for tests and the menu).
    void commitLiveEdit(const std::string& actionName);
    void setStyle(std::optional<RedactStyle> style, const RedactEditorEntry& entry);
    void applyLiveWidth(double width);
    void finishWidthEdit();
    // Fills `menu` with a mark's entries.
    void fillMarkMenu(QMenu& menu, const RedactEditorEntry& entry);

signals:
    void marksChanged();

protected:
    QSizeF canvasPixelSize() const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class Target { none, background, mark, startHandle, endHandle };
    struct Press {
        Target target = Target::none;
        std::optional<RedactEditorEntry> entry;
        QPointF position; // widget points
        bool moved = false;
    };

    ProcessParams settings() const;
    QImage picture() const;
    std::vector<RedactRegion> handRegions() const;
    std::optional<RedactEditorEntry> entry(const Uuid& id) const;
    std::optional<RedactEditorEntry> entryAt(QPointF position) const;
    std::optional<RedactRegion> detectionRegion(const Uuid& id) const;
    void commitRegions(std::vector<RedactRegion> regions, const std::string& actionName);
    void finishDrawing();
    void dragMark(QPointF translation, const RedactEditorEntry& entry);
    void dragEndpoint(QPointF translation, const RedactEditorEntry& entry, bool isStart, bool snap);
    std::string nameFor(const char* redact, const char* highlight) const;
    void clearLive();
    void refreshCursor();
    void stateChanged();
    void paintPreviews(QPainter& p, const std::vector<RedactEditorEntry>& marks, QSizeF canvas);

    std::shared_ptr<Item> m_item;
    UserDefaults& m_defaults;
    RedactEditorState& m_state;
    std::weak_ptr<EditHistory> m_history;
    QImage m_image;
    RedactPreviewCache m_previews;
    std::optional<std::pair<QPointF, QPointF>> m_drawing; // content points
    std::optional<Uuid> m_liveID;
    std::optional<Rect> m_liveRect;
    std::optional<double> m_liveAngle;
    std::optional<RedactEditorEntry> m_dragStart;
    std::optional<RedactEditorEntry> m_widthStart;
    std::optional<double> m_liveWidth;
    Press m_press;
    int m_editsToken = -1;
    bool m_filtering = false;
    mutable std::optional<std::pair<Uuid, QImage>> m_gridImage;
};

} // namespace pluff

#pragma once
// The preview column of the main window: the model's current image as the export would write it,
// with the untouched image over it from the left edge up to a movable split line, labels naming
// each side with format, size and size change, zoom and pan. One painted widget.
//
// - Content: the redact editor while it is open (RedactEditorState::editing) with redaction on in
//   the effective settings; else the crop editor while it is open (editingCrop()); else the
//   preview while an item is shown; "Select an image to preview it" when the list has images and
//   none is current; else only the backdrop. The editors need a current item; they lie over the
//   pane as child widgets and report the zoom geometry while open. The floating controls
//   (PreviewCropHUD) sit at the bottom centre while there is a current item.
// - Crop, straighten, turn and redaction edits are steps of the history given with setHistory()
//   (the window's), in the order they were made. An editor open on an item that leaves the list
//   (an undone replacement, a removal) closes first.
// - The image is fitted with a 20-point margin (enlarged when smaller) unless the shared zoom
//   scales it; from a scale of 2 on it is drawn without smoothing. Drawing is at the widget's
//   size × devicePixelRatioF().
// - Renders start on a new selection, a change of the stored settings ("settingsKey", written
//   through UserDefaults so that the change is announced), a hand edit of the current or shown
//   item and an edit of an effect the settings use as effect or as border (EffectEdits.h); never
//   on a resize, zoom, pan or split change. A render of the image shown comes first as a quick
//   one at the pane's size in pixels (PreviewRenderState), drawn at the output's size.
// - The split shows while "previewShowsBeforeAfterKey" is true (the default). A press on the
//   image moves the line to the pointer and drags it; with the split off, a press shows the
//   before image until release. Space held (PreviewZoom) turns the drag into a pan.
// - Fades: the labels fade out while the split line is dragged and back after (0.15 s ease-out);
//   the busy veil fades in (0.2 s) and out (0.25 s, ease-out); turning the split on or off
//   moves the before side and fades the line and the before label (0.2 s ease-in-out). The
//   labels move to a new placement and rearrange when the split is turned on or off (0.2 s
//   ease-in-out); the after label changes to and from its busy form in 0.2 s (ease-out): its
//   frame eases to the new size while the old text fades into the new. All are instant with
//   reduced motion or while the pane is hidden.
// - Sizes are written by binaryString (Values.h), pixel sizes as "3000×2000".
//
// Main thread.

#include "Pluff/Items/Item.h"
#include "Pluff/Params/ProcessParams.h"
#include "Pluff/Preview/PreviewLayout.h"
#include "Pluff/Preview/PreviewRenderer.h"
#include "Pluff/Preview/SplitImageVM.h"
#include "Pluff/Preview/Widgets/PreviewFade.h"

#include <QImage>
#include <QSizeF>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace pluff {

class CropEditor;
class EditHistory;
class Model;
class PluffState;
class PreviewCropHUD;
class RedactEditor;
class PreviewRenderState;
class PreviewZoom;
class UserDefaults;

class ImagePreviewPane : public QWidget {
    Q_OBJECT
public:
    using ItemPtr = std::shared_ptr<Item>;

    // What a label says: its segments in one row, a spinning ring before them while busy, and a
    // quieter second line.
    struct Label {
        QStringList segments;
        bool busy = false;
        QString detail;
        bool operator==(const Label&) const = default;
        // Segments, then the detail, joined by ", ".
        QString accessibleText() const;
    };

    // None of the references is owned; all outlive the pane.
    ImagePreviewPane(Model& model, UserDefaults& defaults, PluffState& state, PreviewZoom& zoom,
                     std::shared_ptr<PreviewRenderer> renderer = makeApplicationPreviewRenderer(),
                     QWidget* parent = nullptr);
    ~ImagePreviewPane() override;

    PreviewRenderState& renderState() const { return *m_render; }
    // The window's undo history, for the editors' edits.
    void setHistory(std::weak_ptr<EditHistory> history);
    const std::weak_ptr<EditHistory>& history() const { return m_history; }

    // The crop editor's flag (also published as PreviewCropEditorState::shared().editing()).
    bool editingCrop() const { return m_editingCrop; }
    void setEditingCrop(bool editing);
    // The editor shown, if any.
    CropEditor* cropEditor() const { return m_cropEditor; }
    RedactEditor* redactEditor() const { return m_redactEditor; }
    bool editorShown() const { return m_cropEditor || m_redactEditor; }
    PreviewCropHUD* hud() const { return m_hud; }
    // For the Edit menu's Delete: whether the open highlighter has a mark selected, the command's
    // title ("Delete Redaction", "Delete Highlight", or "Don't Redact" for a detected mark; empty
    // with nothing selected), and the deletion of the current item's selected mark as one step of
    // the history. The selection's changes are RedactEditorState::shared()'s selectionChanged().
    bool canDeleteRedaction() const;
    QString deleteRedactionTitle() const;
    void deleteRedaction();
    PreviewZoom& zoom() const { return m_zoom; }

    double split() const { return m_split; }
    void setSplit(double split);
    bool showsBeforeAfter() const;
    bool peekingBefore() const { return m_peekingBefore; }
    bool draggingSplit() const { return m_dragging; }
    std::optional<SplitLabelPlacement> labelPlacement() const { return m_labelPlacement; }
    // The fades: labels (0 while the split is dragged), busy veil, split shown (line, before side
    // and before label). Tests move them through their animations.
    PreviewFade& labelsFade() { return m_labelsFade; }
    PreviewFade& busyFade() { return m_busyFade; }
    const PreviewFade& busyFade() const { return m_busyFade; }
    PreviewFade& splitFade() { return m_splitFade; }
    // The labels' move from where they were drawn to where they belong (0 → 1).
    PreviewFade& labelMove() { return m_labelMove; }
    // A label as last drawn: what it says (the new text while one fades into another) and its frame.
    struct DrawnLabel {
        Label label;
        QRectF frame;
        bool alignLeft = false;
    };
    const std::optional<DrawnLabel>& drawnBeforeLabel() const { return m_drawnLabels.before; }
    const std::optional<DrawnLabel>& drawnAfterLabel() const { return m_drawnLabels.after; }
    // The busy veil and ring are redrawn from the wall clock while they show and the pane is visible.
    bool isAnimating() const;

    // Reactions the pane wires itself; public for tests.
    void selectionChanged();
    void rerender(std::optional<ProcessParams> settings = std::nullopt);
    void itemEdited(const ItemPtr& item);
    void effectChanged(const std::string& effectID);

    // The pixel size of the image shown for the item: the render, else the before picture, else
    // the list thumbnail.
    QSizeF imageSize(const Item& item) const;
    // Where the image is drawn, in the pane's coordinates; empty without a shown item.
    QRectF imageRect() const;
    // The labels.
    Label afterLabel(const Item& item) const;
    QStringList beforeLabelSegments(const Item& item) const;
    Label beforeLabel(const Item& item) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

signals:
    // An editor opened or closed.
    void editorsChanged();

private:
    struct ScaledCache {
        qint64 key = 0;
        QSize size;
        QImage image;
    };

    ProcessParams storedSettings() const;
    void settingsStored();
    void stateChanged();
    void reportGeometry();
    void updateReducedSide();
    // Shows the editor the state asks for, closes the others, and places the floating controls.
    void updateEditors();
    void placeOverlays();
    void updateBusyAnimation();
    void updateCursor(QPointF position);
    void updateAccessibility();
    void dragTo(QPointF position);
    void setDragging(bool dragging);
    bool instantFades() const;
    QSizeF displayedSize(QSizeF pixels) const;
    const QImage* baseImage(const Item& item) const;
    const QImage* beforeImage(const Item& item) const;
    const QImage* gridImage(const Item& item) const;
    QColor backdropColor() const;
    void paintBackdrop(QPainter& painter, const QRectF& area) const;
    void paintImage(QPainter& painter, const QImage& image, const QRectF& target, bool smooth,
                    ScaledCache& cache) const;
    void paintSplitLayer(QPainter& painter, const Item& item, const QRectF& rect);
    void paintLabels(QPainter& painter, const Item& item, const QRectF& rect);
    QSizeF labelSize(const Label& label) const;
    // Starts the labels' move from where they are drawn now.
    void moveLabels(std::chrono::milliseconds duration, PreviewFade::Curve curve);
    void paintLabel(QPainter& painter, const DrawnLabel& target, const std::optional<DrawnLabel>& from,
                    double opacity, std::optional<DrawnLabel>& drawn);
    void paintLabelContent(QPainter& painter, const Label& label, const QRectF& box, bool alignLeft,
                           double opacity) const;
    double animationSeconds() const;

    Model& m_model;
    UserDefaults& m_defaults;
    PluffState& m_state;
    PreviewZoom& m_zoom;
    std::unique_ptr<PreviewRenderState> m_render;
    ProcessParams m_settings;
    double m_split = 0.5;
    bool m_peekingBefore = false;
    bool m_dragging = false;
    std::optional<QPointF> m_panStart;
    QSizeF m_panApplied;
    std::optional<SplitLabelPlacement> m_labelPlacement;
    std::optional<double> m_pinchBase;
    double m_pinchMagnification = 1;
    QPointF m_pinchStart;
    bool m_hadItems = false;
    bool m_started = false;
    int m_editsToken = -1;
    QTimer m_animation;
    PreviewFade m_labelsFade;
    PreviewFade m_busyFade;
    PreviewFade m_splitFade;
    struct DrawnLabels {
        std::optional<Uuid> item;
        std::optional<DrawnLabel> before;
        std::optional<DrawnLabel> after;
    };
    DrawnLabels m_drawnLabels; // as last painted
    DrawnLabels m_labelsFrom;  // where the running move started
    PreviewFade m_labelMove;
    mutable ScaledCache m_afterCache;
    mutable ScaledCache m_beforeCache;
    mutable std::optional<std::pair<Uuid, QImage>> m_gridImage;
    std::weak_ptr<EditHistory> m_history;
    bool m_editingCrop = false;
    CropEditor* m_cropEditor = nullptr;
    RedactEditor* m_redactEditor = nullptr;
    PreviewCropHUD* m_hud = nullptr;
    bool m_redactEnabled = true;
};

} // namespace pluff

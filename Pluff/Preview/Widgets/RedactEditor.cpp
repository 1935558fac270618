/*
 * Shows the picture with its redaction or highlight marks and lets the user draw, move, reshape,
 * restyle and remove them. Marks are stored as fractions of the turned and straightened frame, and
 * entries() merges the item's hand marks, the active detections and the edit in progress into the
 * list that painting, hit testing and accessibility share. A mouse press only records its target;
 * moves change live values or the stroke being drawn, and the release commits them to the item
 * with an undo name. Settings are read from the store on each use, and changes to settings,
 * selection or item edits end in stateChanged, which refreshes cursor, listeners and picture.
 */
#include "Pluff/Preview/Widgets/RedactEditor.h"

#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Preview/RedactEditorState.h"
#include "Pluff/Preview/Widgets/CropEditor.h"
#include "Pluff/Preview/Widgets/PreviewRenderState.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Redact/RedactGeometry.h"
#include "PluffCore/Rotate/Straighten.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace pluff {

namespace {

QPointF toQt(const Point& p) { return {p.x, p.y}; }
Point fromQt(QPointF p) { return {p.x(), p.y()}; }
QColor toQColor(const Color& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

std::string actionText(const char* text) { return QCoreApplication::translate("RedactEditor", text).toStdString(); }

// The shortest side of a mark in frame pixels.
double boxShortSide(const Rect& rect, const Size& frame) {
    // The rectangle holds fractions of the frame: 0.5 × 0.1 of a 1000 × 800 frame is 500 × 80
    // pixels, so the result is 80.
    return std::min(rect.width() * frame.width, rect.height() * frame.height);
}

// One mark for assistive technology: its title ("Redaction", "Highlight", "Found by Auto-detect"),
// its place on screen, and the selected state while it is the selection.
class MarkAccessible final : public QAccessibleInterface {
public:
    // Only the id is kept, and the mark is looked up anew on each question, so a moved mark
    // reports its present place and a removed one makes the interface invalid.
    MarkAccessible(RedactEditor* editor, Uuid id) : m_editor(editor), m_id(id) {}
    bool isValid() const override { return m_editor && entry(); }
    // A mark is plain data, not a QObject or widget, so window, parent and place are all answered
    // through the editor.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_editor ? m_editor->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_editor); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::Graphic; }
    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !m_editor) return {};
        const auto mark = entry();
        if (!mark) return {};
        return mark->own ? m_editor->ownMarkTitle() : QCoreApplication::translate("RedactEditor", "Found by Auto-detect");
    }
    QRect rect() const override {
        const auto mark = entry();
        if (!mark) return {};
        // The box around the outline as drawn, so a turned mark reports a larger upright rectangle
        // than its own sides.
        const QRect box = m_editor->markPath(*mark).boundingRect().toAlignedRect();
        return QRect(m_editor->mapToGlobal(box.topLeft()), box.size());
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        state.selected = m_editor && m_editor->isSelected(m_id);
        return state;
    }

private:
    std::optional<RedactEditorEntry> entry() const {
        if (!m_editor) return std::nullopt;
        for (const RedactEditorEntry& e : m_editor->entries())
            if (e.id == m_id) return e;
        return std::nullopt;
    }
    QPointer<RedactEditor> m_editor;
    Uuid m_id;
};

// The editor, "Highlighter editor", holding one element per mark in the order of entries().
class RedactEditorAccessible final : public QAccessibleWidget {
public:
    explicit RedactEditorAccessible(RedactEditor* editor) : QAccessibleWidget(editor, QAccessible::Client) {}
    ~RedactEditorAccessible() override {
        // Registering an interface puts it in the care of QAccessible's cache, so the ones made
        // for the marks have to be deleted there together with the editor's.
        for (const auto& [id, handle] : m_marks) QAccessible::deleteAccessibleInterface(handle);
    }
    int childCount() const override { return int(editor()->entries().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto marks = editor()->entries();
        if (index < 0 || index >= int(marks.size())) return nullptr;
        const Uuid id = marks[std::size_t(index)].id;
        // One interface is kept per mark id. indexOfChild compares pointers, so making a new
        // interface on each call would mean that no child is ever found; a mark that comes back,
        // for example by undo, also gets its former interface.
        auto found = m_marks.find(id);
        if (found == m_marks.end())
            found = m_marks.emplace(id, QAccessible::registerAccessibleInterface(new MarkAccessible(editor(), id))).first;
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }

private:
    RedactEditor* editor() const { return static_cast<RedactEditor*>(widget()); }
    mutable std::map<Uuid, QAccessible::Id> m_marks;
};

QAccessibleInterface* redactEditorAccessibleFactory(const QString& className, QObject* object) {
    // Compares the exact class name, since Qt also asks with the names of base classes; returning
    // null leaves the object to other factories.
    if (className == QLatin1String(RedactEditor::staticMetaObject.className()) && object && object->isWidgetType())
        return new RedactEditorAccessible(static_cast<RedactEditor*>(object));
    return nullptr;
}

} // namespace

// ---- Shape ----

QPainterPath RedactMarkShape::path(const QRectF& box, double angle, RedactShape shape, double cornerRadius) {
    const double w = box.width(), h = box.height();
    // The outline is built around the origin and only then turned and moved, so the mark turns
    // about its own centre.
    const QRectF r(-w / 2, -h / 2, w, h);
    QPainterPath outline;
    switch (shape) {
    case RedactShape::rectangle:
        outline.addRect(r);
        break;
    case RedactShape::rounded: {
        // At most half the shorter side, where the ends become full half circles: a box of 100 ×
        // 20 with a requested radius of 15 gets 10.
        const double radius = std::max(0.0, std::min(cornerRadius, std::min(w, h) / 2));
        outline.addRoundedRect(r, radius, radius);
        break;
    }
    case RedactShape::ellipse:
        outline.addEllipse(r);
        break;
    }
    QTransform turn;
    // QTransform applies the last added step first, so the outline is turned about the origin and
    // then carried to the box centre. Swapping the two calls would swing the mark around the
    // canvas corner.
    turn.translate(box.center().x(), box.center().y());
    turn.rotateRadians(angle);
    return turn.map(outline);
}

// ---- Previews ----

std::optional<QImage> RedactPreviewCache::downsampled(const QImage& source, double scale) {
    // Written as !(scale > 0) so that NaN is refused as well as zero and negative values.
    if (source.isNull() || source.width() <= 0 || source.height() <= 0 || !(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    // The scale is the size of one coarse pixel as a fraction of the shorter side. For 0.05 the
    // shorter side becomes 20 pixels, so a 1600 × 1000 source is reduced to 32 × 20. Scales above
    // 1 still leave one pixel.
    const double n = std::max(1.0, std::round(1 / scale));
    const double factor = n / std::min(source.width(), source.height());
    const int w = std::max(1, int(std::lround(source.width() * factor)));
    const int h = std::max(1, int(std::lround(source.height() * factor)));
    // Qt's cache key changes when the image's content is replaced or modified, so a copy made from
    // an older picture can't be found under the new prefix.
    const std::string prefix = std::to_string(source.cacheKey()) + "-";
    const std::string key = prefix + std::to_string(w) + "x" + std::to_string(h);
    if (auto found = m_images.find(key); found != m_images.end()) return found->second;
    QImage copy = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                      .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (copy.isNull()) return std::nullopt;
    // Drops copies of other sources but keeps the other sizes of this one, because marks of
    // different sizes ask for different block sizes within a single paint.
    std::erase_if(m_images, [&](const auto& entry) { return !entry.first.starts_with(prefix); });
    m_images.emplace(key, copy);
    return copy;
}

// ---- Editor ----

RedactEditor::RedactEditor(std::shared_ptr<Item> item, UserDefaults& defaults, PreviewZoom& zoom,
                           RedactEditorState& state, QWidget* parent)
    : ZoomableEditorCanvas(zoom, 20, parent), m_item(std::move(item)), m_defaults(defaults), m_state(state) {
    // A static initialised once, so that several editors don't each install the factory.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(redactEditorAccessibleFactory);
        return true;
    }();
    (void)accessibleInstalled;
    // Moves have to arrive without a pressed button too, for the cursor to follow what lies under
    // the pointer.
    setMouseTracking(true);
    setAccessibleName(QCoreApplication::translate("RedactEditor", "Highlighter editor"));
    connect(&m_defaults, &UserDefaults::changed, this, [this] {
        // Settings replaced while a width edit runs (a preset, another window) end it unstored.
        if (m_liveWidth && settings().redact.strokeWidth != *m_liveWidth) {
            m_widthStart.reset();
            m_liveWidth.reset();
            clearLive();
        }
        canvasPixelSizeChanged();
        stateChanged();
    });
    connect(&m_state, &RedactEditorState::selectionChanged, this, [this] {
        // The starting geometry belongs to the previous selection. Forgetting it makes the next
        // width change start from the newly selected mark, and makes a late end of the old edit do
        // nothing.
        m_widthStart.reset();
        stateChanged();
    });
    connect(&m_state, &RedactEditorState::widthEdited, this, &RedactEditor::applyLiveWidth);
    connect(&m_state, &RedactEditorState::widthEditsEndedChanged, this, &RedactEditor::finishWidthEdit);
    QPointer<RedactEditor> self(this);
    m_editsToken = Item::subscribeEditsChanged([self](const std::shared_ptr<Item>& item) {
        // Queued, so the editor reacts from the event loop after the editing call has returned.
        // The editor may be gone or show another item by then, hence the check at delivery rather
        // than here.
        QMetaObject::invokeMethod(
            qApp, [self, item] {
                if (!self || self->m_item != item) return;
                self->canvasPixelSizeChanged();
                self->stateChanged();
            },
            Qt::QueuedConnection);
    });
}

RedactEditor::~RedactEditor() {
    // The subscription belongs to Item, not to a Qt connection, so QObject's destructor would not
    // end it.
    Item::unsubscribeEditsChanged(m_editsToken);
    if (m_filtering) qApp->removeEventFilter(this);
}

void RedactEditor::setItem(std::shared_ptr<Item> item) {
    if (item == m_item) return;
    // The item is replaced before the selection is cleared, because the selection signal leads to
    // stateChanged, whose listeners already read the marks of the current item.
    m_item = std::move(item);
    m_state.setSelection(std::nullopt);
    m_drawing.reset();
    m_dragStart.reset();
    m_widthStart.reset();
    m_liveWidth.reset();
    // An unfinished edit is dropped, not committed: its values describe a mark of the previous
    // item.
    clearLive();
    canvasPixelSizeChanged();
    stateChanged();
}

void RedactEditor::setImage(QImage image) {
    m_image = std::move(image);
    canvasPixelSizeChanged();
    update();
}

ProcessParams RedactEditor::settings() const { return loadStoredSettings(m_defaults); }

int RedactEditor::rotation() const { return m_item ? m_item->rotation(settings().effective().rotate) : 0; }

double RedactEditor::straighten() const {
    return m_item ? m_item->straightenAngle(settings().effective().rotate) : 0;
}

QImage RedactEditor::picture() const {
    // The given image wins; the item's grid image only stands in until there is one. With neither,
    // the result is a null image.
    if (!m_image.isNull() || !m_item || !m_item->gridImage()) return m_image;
    // The conversion is kept per item id, because picture() runs on each paint. A failed
    // conversion is not remembered, so the next call tries again.
    if (m_gridImage && m_gridImage->first == m_item->id()) return m_gridImage->second;
    try {
        m_gridImage.emplace(m_item->id(), toQImage(*m_item->gridImage()));
    } catch (const Error&) {
        return {};
    }
    return m_gridImage->second;
}

Size RedactEditor::frameSize() const {
    Size size;
    // The item's own pixel size is preferred to the picture's, since the picture may be a reduced
    // copy while stroke widths, corner radii and blur are reckoned in full frame pixels.
    if (m_item && m_item->pixelSize()) size = m_item->pixelSize()->size();
    else {
        const QImage image = picture();
        size = Size{double(image.width()), double(image.height())};
    }
    // The order matters: the turn is applied first, and the straightened frame is then derived
    // from the turned size.
    return Straighten::frameSize(RotateParams::rotatedSize(size, rotation()), straighten());
}

QSizeF RedactEditor::canvasPixelSize() const {
    const Size size = frameSize();
    return {size.width, size.height};
}


std::vector<RedactRegion> RedactEditor::handRegions() const {
    if (!m_item) return {};
    return m_item->handRedactions(m_item->handEdits(), rotation(), straighten());
}

std::vector<RedactEditorEntry> RedactEditor::entries() const {
    // Hand marks come first and detections after them. This order is also the accessibility child
    // order, and hit testing walks it backwards.
    std::vector<RedactEditorEntry> result;
    if (!m_item) return result;
    const RedactParams redact = settings().redact;
    const Size frame = frameSize();
    for (const RedactRegion& region : handRegions())
        result.push_back({region.id, region.rect, region.angle, redact.appearanceFor(region), true, region.style});
    // A detection that was edited lives on as a hand mark with the same id; without this set it
    // would be listed twice, and the lookups by id would be ambiguous.
    std::set<Uuid> own;
    for (const RedactRegion& region : m_item->redactions()) own.insert(region.id);
    const auto& dismissed = m_item->dismissedDetections();
    const auto& styles = m_item->detectionStyles();
    for (const RedactDetection& detection : redact.activeDetections(m_item->redactAnalysis(rotation(), straighten()))) {
        if (dismissed.contains(detection.id) || own.contains(detection.id)) continue;
        const auto found = styles.find(detection.id);
        const std::optional<RedactStyle> style =
            found == styles.end() ? std::nullopt : std::optional<RedactStyle>(found->second);
        // A detection is turned into a region so that its look comes from the same rules as a hand
        // mark's, with its own style override if it has one.
        const RedactRegion region = redact.region(detection, frame, style);
        result.push_back({region.id, region.rect, region.angle, redact.appearanceFor(region), false, style});
    }
    // The live geometry replaces the stored one in this list only. Painting, handles and hit
    // testing thus follow a drag at once, while the item and its undo history stay untouched until
    // the commit. A live id that is no longer listed has no effect.
    if (m_liveID && m_liveRect) {
        for (RedactEditorEntry& e : result) {
            if (e.id != *m_liveID) continue;
            e.rect = *m_liveRect;
            if (m_liveAngle) e.angle = *m_liveAngle;
        }
    }
    return result;
}

std::optional<RedactEditorEntry> RedactEditor::entry(const Uuid& id) const {
    for (const RedactEditorEntry& e : entries())
        if (e.id == id) return e;
    return std::nullopt;
}

double RedactEditor::cornerRadius(const Rect& rect, double canvasWidth) const {
    const Size frame = frameSize();
    // The radius is worked out in frame pixels and then scaled to the canvas, so it keeps its
    // proportion at each zoom: 30 pixels in a frame 3000 wide become 6 points on a canvas 600
    // wide.
    const double radius = RedactGeometry::cornerRadius(boxShortSide(rect, frame), std::min(frame.width, frame.height));
    return canvasWidth * radius / std::max(1.0, frame.width);
}

bool RedactEditor::isSelected(const Uuid& id) const { return m_state.selection() == id; }

QString RedactEditor::ownMarkTitle() const {
    return settings().redact.mode == RedactMode::highlight ? QCoreApplication::translate("RedactEditor", "Highlight")
                                                           : QCoreApplication::translate("RedactEditor", "Redaction");
}

// Gives widget coordinates, including the canvas origin, so mouse positions can be tested against
// the path directly.
QPainterPath RedactEditor::markPath(const RedactEditorEntry& e) const {
    const EditorCanvasLayout layout = canvasLayout();
    const QSizeF canvas = layout.displayed;
    const QRectF box(e.rect.minX() * canvas.width(), e.rect.minY() * canvas.height(), e.rect.width() * canvas.width(),
                     e.rect.height() * canvas.height());
    return RedactMarkShape::path(box, e.angle, e.look.shape, cornerRadius(e.rect, canvas.width()))
        .translated(layout.origin);
}

std::optional<RedactEditorEntry> RedactEditor::entryAt(QPointF position) const {
    const auto marks = entries();
    // Backwards, so where marks overlap the later entry is hit, which among marks of one style is
    // the one painted on top.
    for (auto it = marks.rbegin(); it != marks.rend(); ++it)
        if (markPath(*it).contains(position)) return *it;
    return std::nullopt;
}

std::optional<std::pair<QPointF, QPointF>> RedactEditor::selectedEndpoints() const {
    if (!m_state.selection()) return std::nullopt;
    const auto selected = entry(*m_state.selection());
    if (!selected) return std::nullopt;
    const EditorCanvasLayout layout = canvasLayout();
    // The ends are computed on the displayed size rather than on fractions, because angles and
    // lengths are only true where both axes have the same unit.
    const RedactStroke stroke = RedactGeometry::endpoints(
        selected->rect, selected->angle, {layout.displayed.width(), layout.displayed.height()});
    return std::pair{toQt(stroke.start) + layout.origin, toQt(stroke.end) + layout.origin};
}

QString RedactEditor::toolTipAt(QPointF position) const {
    const auto mark = entryAt(position);
    if (!mark) return {};
    return mark->own ? ownMarkTitle() : QCoreApplication::translate("RedactEditor", "Found by Auto-detect");
}

QCursor RedactEditor::cursorAt(QPointF position) const {
    if (zoom().spaceHeld()) return Qt::OpenHandCursor;
    const auto selected = m_state.selection() ? entry(*m_state.selection()) : std::nullopt;
    if (!selected) return Qt::CrossCursor;
    const EditorCanvasLayout layout = canvasLayout();
    const QSizeF canvas = layout.displayed;
    const QPointF p = position - layout.origin;
    const RedactStroke stroke =
        RedactGeometry::endpoints(selected->rect, selected->angle, {canvas.width(), canvas.height()});
    for (const Point& end : {stroke.start, stroke.end})
        if (std::hypot(p.x() - end.x, p.y() - end.y) <= 10.5) return Qt::CrossCursor;
    const QPointF centre(selected->rect.midX() * canvas.width(), selected->rect.midY() * canvas.height());
    const QPointF d = p - centre;
    // Turns the offset back by the mark's angle, so that the test can use the unturned box. For a
    // mark at 90°, a pointer 40 below the centre becomes (40, 0), which is 40 along the mark's
    // length.
    const double c = std::cos(-selected->angle), s = std::sin(-selected->angle);
    const QPointF local(d.x() * c - d.y() * s, d.x() * s + d.y() * c);
    // Tests the full box, so the corners around an ellipse or a rounded mark show the hand as
    // well, although a press there goes by the outline.
    const bool inside = std::abs(local.x()) <= selected->rect.width() * canvas.width() / 2 &&
                        std::abs(local.y()) <= selected->rect.height() * canvas.height() / 2;
    return inside ? Qt::OpenHandCursor : Qt::CrossCursor;
}

void RedactEditor::refreshCursor() {
    // With a button down the drag sets its own cursor, which a refresh would replace on each live
    // change.
    if (QApplication::mouseButtons() != Qt::NoButton || !isVisible()) return;
    const QPointF position = mapFromGlobal(QCursor::pos());
    if (rect().contains(position.toPoint())) setCursor(cursorAt(position));
}

void RedactEditor::stateChanged() {
    refreshCursor();
    emit marksChanged();
    update();
}

void RedactEditor::clearLive() {
    m_liveID.reset();
    m_liveRect.reset();
    m_liveAngle.reset();
    // The drag start goes with the live values; if it stayed, the next drag would move from the
    // old mark's position.
    m_dragStart.reset();
}

std::string RedactEditor::nameFor(const char* redact, const char* highlight) const {
    return actionText(settings().redact.mode == RedactMode::highlight ? highlight : redact);
}

void RedactEditor::commitRegions(std::vector<RedactRegion> regions, const std::string& actionName) {
    // Replaces the whole list of hand marks, so callers start from handRegions() and pass all of
    // them. The rectangles are in the straightened frame, which is why the angle is handed over
    // too.
    if (m_item) m_item->setRedactions(std::move(regions), straighten(), m_history, actionName);
}

// The hand-mark form of an active detection, with the detection's id and current style override;
// none when the id belongs to no active detection.
std::optional<RedactRegion> RedactEditor::detectionRegion(const Uuid& id) const {
    if (!m_item) return std::nullopt;
    const RedactParams redact = settings().redact;
    for (const RedactDetection& d : redact.activeDetections(m_item->redactAnalysis(rotation(), straighten()))) {
        if (d.id != id) continue;
        const auto& styles = m_item->detectionStyles();
        const auto found = styles.find(id);
        return redact.region(d, frameSize(),
                             found == styles.end() ? std::nullopt : std::optional<RedactStyle>(found->second));
    }
    return std::nullopt;
}

void RedactEditor::commitLiveEdit(const std::string& actionName) {
    // Without a live rectangle there is nothing to store, for example after a press on a handle
    // that never moved or a width edit that was discarded.
    if (m_liveID && m_liveRect && m_item) {
        const Uuid id = *m_liveID;
        std::vector<RedactRegion> regions = handRegions();
        auto own = std::ranges::find_if(regions, [&](const RedactRegion& r) { return r.id == id; });
        // A mark that is already a hand mark is changed in place, so it keeps its position in the
        // list and therefore its order.
        if (own != regions.end()) {
            own->rect = *m_liveRect;
            if (m_liveAngle) own->angle = *m_liveAngle;
            commitRegions(std::move(regions), actionName);
        } else if (auto region = detectionRegion(id)) {
            // The detection becomes a hand mark with its id, and is dismissed: one step.
            region->rect = *m_liveRect;
            if (m_liveAngle) region->angle = *m_liveAngle;
            regions.push_back(*region);
            const auto history = m_history.lock();
            // The new hand mark and the dismissal are separate edits; grouping them lets one undo
            // bring the detection back without leaving the copy behind. The history is held
            // weakly, and without it both edits are still made.
            if (history) history->beginStep(actionName);
            commitRegions(std::move(regions), actionName);
            m_state.setDismissed(true, id, m_item, m_history);
            if (history) history->endStep();
        }
        m_state.setSelection(id);
    }
    // Cleared only after the commit, so the list shows the dragged place until the item holds it.
    // If nothing was stored, the mark falls back to its stored place.
    clearLive();
    stateChanged();
}

void RedactEditor::setStyle(std::optional<RedactStyle> style, const RedactEditorEntry& e) {
    if (!m_item) return;
    const std::string name = actionText("Change Redaction Style");
    std::vector<RedactRegion> regions = handRegions();
    auto own = std::ranges::find_if(regions, [&](const RedactRegion& r) { return r.id == e.id; });
    // Restyling alone keeps a detection a detection: the style is recorded next to it, with no
    // style meaning the general one again. Only geometry edits turn it into a hand mark.
    if (!e.own) {
        m_state.setStyleOverride(style, e.id, m_item, m_history);
    } else if (own != regions.end()) {
        own->style = style;
        commitRegions(std::move(regions), name);
    } else if (auto region = detectionRegion(e.id)) {
        region->style = style;
        regions.push_back(*region);
        const auto history = m_history.lock();
        if (history) history->beginStep(name);
        commitRegions(std::move(regions), name);
        m_state.setDismissed(true, e.id, m_item, m_history);
        if (history) history->endStep();
    }
    stateChanged();
}

void RedactEditor::applyLiveWidth(double width) {
    if (!m_state.selection()) return;
    const auto selected = entry(*m_state.selection());
    // An ellipse has no stroke width to edit, so the change is ignored for it, as it is when the
    // selected mark is no longer listed.
    if (!selected || selected->look.shape == RedactShape::ellipse) return;
    // Each step of a width edit is computed from the mark as it was at the start, not from the
    // previous step, so the ends don't drift while the width goes up and down.
    if (!m_widthStart || m_widthStart->id != selected->id) m_widthStart = selected;
    const Size frame = frameSize();
    const RedactStroke ends = RedactGeometry::endpoints(m_widthStart->rect, m_widthStart->angle, frame);
    // The width is a fraction of the frame's shorter side: 0.05 in a 4000 × 3000 frame makes a
    // stroke 150 pixels wide.
    const RedactBox box =
        RedactGeometry::stroke(ends.start, ends.end, std::min(frame.width, frame.height) * width, frame);
    m_liveID = selected->id;
    m_liveRect = box.rect;
    m_liveAngle = box.angle;
    // Remembered so that the settings handler can tell this edit's own value from one set
    // elsewhere.
    m_liveWidth = width;
    stateChanged();
}

void RedactEditor::finishWidthEdit() {
    // The end signal also comes when no width change was applied here, or after the edit was
    // discarded; then there must be no commit.
    if (!m_widthStart) return;
    m_widthStart.reset();
    m_liveWidth.reset();
    commitLiveEdit(actionText("Change Width"));
}

void RedactEditor::finishDrawing() {
    m_dragStart.reset();
    m_widthStart.reset();
    // Taken out first, so the stroke disappears from the screen whether or not it becomes a mark.
    const auto drawing = std::exchange(m_drawing, std::nullopt);
    if (drawing && m_item) {
        const QPointF d = drawing->second - drawing->first;
        // A stroke has to be longer than 4 points on screen, so a small slip of the hand adds no
        // mark.
        if (std::hypot(d.x(), d.y()) > 4) {
            ProcessParams stored = settings();
            // Drawing a mark switches redaction on in the stored settings, as the new mark would
            // otherwise belong to a disabled step.
            if (!stored.redact.enabled) {
                stored.redact.enabled = true;
                storeSettings(m_defaults, stored);
            }
            const QSizeF canvas = canvasLayout().displayed;
            const Size size{canvas.width(), canvas.height()};
            // Computed in canvas points, with the canvas as the reference size, so the resulting
            // box is in fractions and doesn't depend on the zoom. On a canvas of 800 × 600 a width
            // of 0.05 gives a stroke 30 points thick.
            const RedactBox box = RedactGeometry::stroke(fromQt(drawing->first), fromQt(drawing->second),
                                                         std::min(size.width, size.height) * stored.redact.strokeWidth,
                                                         size);
            RedactRegion region;
            region.rect = box.rect;
            region.angle = box.angle;
            // The new mark goes last, so it lies above the earlier hand marks of its style.
            std::vector<RedactRegion> regions = handRegions();
            regions.push_back(region);
            commitRegions(std::move(regions), nameFor("Add Redaction", "Add Highlight"));
            m_state.setSelection(region.id);
        }
    }
    stateChanged();
}

void RedactEditor::dragMark(QPointF translation, const RedactEditorEntry& e) {
    // The translation counts from the press, so it has to be added to the geometry at the press.
    // Adding it to the live rectangle would count earlier movement again on each move.
    if (!m_dragStart) m_dragStart = e;
    m_state.setSelection(e.id);
    m_liveID = e.id;
    const QSizeF canvas = canvasLayout().displayed;
    const Rect& base = m_dragStart->rect;
    // Points become fractions of the canvas: 40 points on a canvas 800 wide shift the mark by
    // 0.05. Size and angle stay as they are, and the divisor is at least 1 so an empty canvas
    // can't divide by zero.
    m_liveRect = Rect(base.minX() + translation.x() / std::max(1.0, canvas.width()),
                      base.minY() + translation.y() / std::max(1.0, canvas.height()), base.width(), base.height());
    setCursor(Qt::ClosedHandCursor);
    stateChanged();
}

void RedactEditor::dragEndpoint(QPointF translation, const RedactEditorEntry& e, bool isStart, bool snap) {
    if (!m_dragStart) m_dragStart = e;
    const QSizeF canvas = canvasLayout().displayed;
    const Size size{canvas.width(), canvas.height()};
    const RedactStroke base = RedactGeometry::endpoints(m_dragStart->rect, m_dragStart->angle, size);
    // The other end stays put and the stroke keeps its width, so dragging an end changes only
    // length and angle.
    const Point fixed = isStart ? base.end : base.start;
    Point moving = isStart ? base.start : base.end;
    moving = {moving.x + translation.x(), moving.y + translation.y()};
    // Snapping comes after the translation and is measured from the fixed end, so it is the
    // resulting stroke that snaps, not the movement of the pointer.
    if (snap) moving = RedactGeometry::snapped(moving, fixed);
    // The ends keep their roles, so the dragged handle is still the same end when the next move
    // recomputes the stroke from the drag start.
    const RedactBox box = isStart ? RedactGeometry::stroke(moving, fixed, base.width, size)
                                  : RedactGeometry::stroke(fixed, moving, base.width, size);
    m_liveID = e.id;
    m_liveRect = box.rect;
    m_liveAngle = box.angle;
    stateChanged();
}

void RedactEditor::fillMarkMenu(QMenu& menu, const RedactEditorEntry& e) {
    const std::vector<RedactStyle> styles = availableRedactStyles();
    // With fewer than two styles there is nothing to choose, so the style part and its separator
    // are left out.
    if (styles.size() >= 2) {
        auto add = [&](const QString& title, std::optional<RedactStyle> style) {
            QAction* action = menu.addAction(title);
            action->setCheckable(true);
            action->setChecked(e.styleOverride == style);
            // The entry and style are captured by value, since the local variables are gone when
            // an action is triggered. setStyle looks the mark up again by id.
            connect(action, &QAction::triggered, this, [this, style, e] { setStyle(style, e); });
        };
        add(QCoreApplication::translate("RedactEditor", "Card Style"), std::nullopt);
        for (RedactStyle style : styles) {
            // Looked up with at(), which throws for a style without a title, so a style added to
            // the available ones needs a line here.
            static const std::map<RedactStyle, const char*> titles{{RedactStyle::solid, "Solid"},
                                                                   {RedactStyle::blur, "Blur"},
                                                                   {RedactStyle::pixelate, "Pixelate"},
                                                                   {RedactStyle::highlight, "Highlight"}};
            add(QCoreApplication::translate("RedactEditor", titles.at(style)), style);
        }
        menu.addSeparator();
    }
    const bool highlight = settings().redact.mode == RedactMode::highlight;
    if (e.own) {
        connect(menu.addAction(QCoreApplication::translate("RedactEditor", "Delete")), &QAction::triggered, this,
                [this, e, highlight] {
                    // deleteSelection works on the selection, so the mark under the menu has to be
                    // selected first; it need not be the selected one when the menu opens.
                    m_state.setSelection(e.id);
                    m_state.deleteSelection(highlight, m_item, m_history);
                    stateChanged();
                });
    } else {
        connect(menu.addAction(highlight ? QCoreApplication::translate("RedactEditor", "Don't Highlight")
                                         : QCoreApplication::translate("RedactEditor", "Don't Redact")),
                &QAction::triggered, this, [this, e] {
                    // A detection isn't deleted but recorded as dismissed by its id, which is what
                    // entries() checks to leave it out.
                    m_state.setDismissed(true, e.id, m_item, m_history);
                    stateChanged();
                });
    }
}

// ---- Input ----

void RedactEditor::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The press starts as one on the background and is narrowed below. Nothing is changed yet, so
    // a press without movement can still count as a click.
    m_press = {Target::background, std::nullopt, event->position(), false};
    if (const auto ends = selectedEndpoints()) {
        // The end handle is tried first and therefore wins where the two overlap on a short mark.
        // The reach of 11 points is larger than the drawn radius of 6.5, to make the handles
        // easier to grab. Handles go before marks, so they also work where another mark lies over
        // them.
        for (const auto& [point, target] : {std::pair{ends->second, Target::endHandle}, std::pair{ends->first, Target::startHandle}}) {
            if (std::hypot(event->position().x() - point.x(), event->position().y() - point.y()) <= 11) {
                m_press.target = target;
                m_press.entry = entry(*m_state.selection());
                return;
            }
        }
    }
    if (auto mark = entryAt(event->position())) {
        m_press.target = Target::mark;
        m_press.entry = mark;
    }
}

void RedactEditor::mouseMoveEvent(QMouseEvent* event) {
    const QPointF position = event->position();
    // No press is being tracked, so this is hovering and only the cursor changes.
    if (m_press.target == Target::none) {
        setCursor(cursorAt(position));
        return;
    }
    const QPointF translation = position - m_press.position;
    if (!m_press.moved) {
        // How far the pointer must travel before a drag begins: 3 points for a new stroke, 1 for a
        // mark, and 0 for a handle, which follows at once. Once passed, the drag goes on even if
        // the pointer returns to where it started.
        const double minimum = m_press.target == Target::background ? 3 : m_press.target == Target::mark ? 1 : 0;
        if (std::hypot(translation.x(), translation.y()) < minimum) return;
        m_press.moved = true;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (m_press.target) {
    case Target::background: {
        // The stroke is kept relative to the canvas, so both points have the origin taken off
        // before they are snapped or stored.
        const QPointF origin = canvasLayout().origin;
        const QPointF start = m_press.position - origin;
        QPointF end = position - origin;
        if (shift) end = toQt(RedactGeometry::snapped(fromQt(end), fromQt(start)));
        m_drawing = std::pair{start, end};
        update();
        break;
    }
    case Target::mark:
        // The entry is set together with this target in the press, so it can be dereferenced here.
        dragMark(translation, *m_press.entry);
        break;
    case Target::startHandle:
    case Target::endHandle:
        if (m_press.entry) dragEndpoint(translation, *m_press.entry, m_press.target == Target::startHandle, shift);
        break;
    case Target::none:
        break;
    }
}

void RedactEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_press.target == Target::none) return;
    // The press is cleared before anything is committed, so code reached through the signals below
    // finds no drag in progress.
    const Press press = std::exchange(m_press, Press{});
    if (!press.moved) {
        // A click on the background removes the selection, one on a mark selects it, and one on a
        // handle leaves the selection as it is.
        if (press.target == Target::background) m_state.setSelection(std::nullopt);
        else if (press.target == Target::mark) m_state.setSelection(press.entry->id);
        m_drawing.reset();
        stateChanged();
        return;
    }
    switch (press.target) {
    case Target::background:
        finishDrawing();
        break;
    case Target::mark:
        // The live values set by the last move are what gets stored; the release position itself
        // is not read.
        commitLiveEdit(nameFor("Move Redaction", "Move Highlight"));
        setCursor(Qt::OpenHandCursor);
        break;
    case Target::startHandle:
    case Target::endHandle:
        commitLiveEdit(nameFor("Change Redaction", "Change Highlight"));
        break;
    case Target::none:
        break;
    }
}

void RedactEditor::contextMenuEvent(QContextMenuEvent* event) {
    const auto mark = entryAt(event->pos());
    // Outside the marks there is no menu.
    if (!mark) return;
    QMenu menu(this);
    fillMarkMenu(menu, *mark);
    menu.exec(event->globalPos());
}

bool RedactEditor::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), text, this);
        // Taken even without a text, after hiding any tip still showing from a mark the pointer
        // has left.
        return true;
    }
    return ZoomableEditorCanvas::event(event);
}

bool RedactEditor::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the application, so Escape clears the selection whichever widget of the
    // window has the focus. Without a selection the key passes on to its usual receiver.
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || !m_state.selection()) return false;
    // Only this window's keys, and never while a menu, popup or dialog is open.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window() || QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    m_state.setSelection(std::nullopt);
    return true;
}

void RedactEditor::showEvent(QShowEvent* event) {
    ZoomableEditorCanvas::showEvent(event);
    // Watched only while the editor is visible; the flag keeps install and removal paired, which
    // the destructor relies on too.
    if (!m_filtering) qApp->installEventFilter(this);
    m_filtering = true;
}

void RedactEditor::hideEvent(QHideEvent* event) {
    if (m_filtering) qApp->removeEventFilter(this);
    m_filtering = false;
    ZoomableEditorCanvas::hideEvent(event);
}

// ---- Drawing ----

void RedactEditor::paintPreviews(QPainter& p, const std::vector<RedactEditorEntry>& marks, QSizeF canvas) {
    const QImage source = picture();
    const Size frame = frameSize();
    // The shorter side of the frame, used to turn block and blur sizes from frame pixels into
    // fractions for the preview cache.
    const double imageShort = std::max(1.0, std::min(frame.width, frame.height));
    const double scale = canvas.width() / std::max(1.0, frame.width);
    const double amount = settings().redact.appearance.amount;
    const int turn = rotation();
    const double angle = straighten();
    const qreal ratio = devicePixelRatioF();
    for (const RedactEditorEntry& e : marks) {
        if (e.look.style != RedactStyle::blur && e.look.style != RedactStyle::pixelate) continue;
        const QRectF box(e.rect.minX() * canvas.width(), e.rect.minY() * canvas.height(), e.rect.width() * canvas.width(),
                         e.rect.height() * canvas.height());
        const QPainterPath shape = RedactMarkShape::path(box, e.angle, e.look.shape, cornerRadius(e.rect, canvas.width()));
        const double side = boxShortSide(e.rect, frame);
        p.save();
        // Intersects with the existing clip, and the save and restore around each mark keep its
        // outline from limiting the next one.
        p.setClipPath(shape, Qt::IntersectClip);
        if (e.look.style == RedactStyle::pixelate) {
            // One coarse pixel stands for one block: blocks of 40 pixels in a frame whose shorter
            // side is 2000 give 0.02, a copy 50 pixels on that side. It is drawn without
            // smoothing, so the blocks keep hard edges.
            const auto coarse = m_previews.downsampled(source, RedactGeometry::blockSize(amount, side) / imageShort);
            if (coarse) EditorTurnedImage::paint(p, *coarse, canvas, turn, angle, false, true, 0);
        } else {
            const double radius = RedactGeometry::blurRadius(amount, side);
            // A blur hides fine detail anyway, so it starts from a copy with pixels of half the
            // radius, but at least 2 frame pixels. A radius of 20 gives 10, a radius of 3 gives 2.
            const auto coarse = m_previews.downsampled(source, std::max(2.0, radius / 2) / imageShort);
            if (coarse) {
                // The turned coarse picture around the mark, blurred there by the radius on screen.
                const double sigma = scale * radius;
                // The margin of three sigma lets the picture around the mark flow into its edge;
                // cut at the outline, the edge would fade to transparent. A radius of 20 frame
                // pixels at scale 0.5 is a sigma of 10 and a margin of 30 points. The canvas
                // bounds keep the patch from growing beyond the picture when zoomed in.
                const QRectF area = shape.boundingRect().adjusted(-3 * sigma, -3 * sigma, 3 * sigma, 3 * sigma)
                                        .intersected(QRectF(QPointF(0, 0), canvas).adjusted(-1, -1, 1, 1));
                if (!area.isEmpty()) {
                    // Made in device pixels, so the preview is sharp enough on dense screens.
                    QImage patch((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
                    patch.fill(Qt::transparent);
                    {
                        // The inner block ends this painter before the patch is replaced by its
                        // blurred copy; an image must not be exchanged while a painter is active
                        // on it.
                        QPainter q(&patch);
                        q.scale(ratio, ratio);
                        q.translate(-area.topLeft());
                        EditorTurnedImage::paint(q, *coarse, canvas, turn, angle, true, true, 0);
                    }
                    // The blur works on device pixels, hence sigma times the ratio. The ratio is
                    // set on the image only afterwards, so that it is drawn at its size in points.
                    patch = blurredImage(patch, sigma * ratio);
                    patch.setDevicePixelRatio(ratio);
                    p.drawImage(area.topLeft(), patch);
                }
            }
        }
        p.restore();
    }
}

void RedactEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const EditorCanvasLayout layout = canvasLayout();
    const QSizeF canvas = layout.displayed;
    // Before the view has a size there is nothing to draw.
    if (canvas.isEmpty()) return;
    const Size frame = frameSize();
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    // From here on the drawing is relative to the canvas, so the fractions of the frame need only
    // be multiplied by its size.
    p.translate(layout.origin);

    // 1. The picture and its shadow.
    p.save();
    p.translate(canvas.width() / 2, canvas.height() / 2);
    EditorTurnedImage::paintShadow(p, canvas, 0, dark);
    p.restore();
    // Below 2 points per frame pixel the picture is smoothed; from there on single pixels are
    // shown as they are. For a frame 3000 wide that starts at a canvas width of 6000.
    const bool smooth = canvas.width() / std::max(1.0, frame.width) < 2;
    EditorTurnedImage::paint(p, picture(), canvas, rotation(), straighten(), smooth, true, 0);

    const std::vector<RedactEditorEntry> marks = entries();
    // Like markPath, but without the origin, which the painter's translation already adds.
    auto shapeOf = [&](const RedactEditorEntry& e) {
        const QRectF box(e.rect.minX() * canvas.width(), e.rect.minY() * canvas.height(), e.rect.width() * canvas.width(),
                         e.rect.height() * canvas.height());
        return RedactMarkShape::path(box, e.angle, e.look.shape, cornerRadius(e.rect, canvas.width()));
    };
    // 2. Blurred and pixelated marks.
    paintPreviews(p, marks, canvas);
    // 3. Solid marks.
    for (const RedactEditorEntry& e : marks)
        if (e.look.style == RedactStyle::solid) p.fillPath(shapeOf(e), toQColor(e.look.color));
    // 4. Highlighter marks, multiplied.
    p.save();
    // Multiplying darkens the picture by the colour instead of covering it, so dark text stays
    // readable under a highlight.
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.setOpacity(0.7);
    for (const RedactEditorEntry& e : marks)
        if (e.look.style == RedactStyle::highlight) p.fillPath(shapeOf(e), toQColor(e.look.color));
    p.restore();
    // 5. The crop: the outside dimmed, the edge outlined.
    if (m_item) {
        const ProcessParams effective = settings().effective();
        if (const auto crop = m_item->cropRect(effective.crop, rotation(), straighten())) {
            const QRectF r(crop->minX() * canvas.width(), crop->minY() * canvas.height(), crop->width() * canvas.width(),
                           crop->height() * canvas.height());
            QPainterPath outside;
            // With this rule the area inside both rectangles counts as outside the path, so the
            // crop itself stays clear and only its surroundings are dimmed.
            outside.setFillRule(Qt::OddEvenFill);
            outside.addRect(QRectF(QPointF(0, 0), canvas));
            outside.addRect(r);
            p.fillPath(outside, QColor::fromRgbF(0, 0, 0, 0.35f));
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(Qt::NoBrush);
            // Moved in by half the pen's width, so the one-point line lies wholly inside the crop.
            p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    // 8. The selected mark's end handles.
    if (const auto ends = selectedEndpoints()) {
        for (const QPointF& point : {ends->first, ends->second}) {
            // selectedEndpoints gives widget coordinates, but the painter is already moved by the
            // origin; without this the handles would be shifted twice.
            const QPointF c = point - layout.origin;
            p.setPen(Qt::NoPen);
            // Three discs of radius 8, 7.5 and 7 at a tenth of black each add up towards the
            // middle, which looks like a soft shadow around the handle.
            for (int i = 3; i >= 1; --i) {
                p.setBrush(QColor::fromRgbF(0, 0, 0, 0.1f));
                p.drawEllipse(c, 6.5 + i * 0.5, 6.5 + i * 0.5);
            }
            p.setBrush(palette().color(QPalette::Highlight));
            p.drawEllipse(c, 6.5, 6.5);
            p.setPen(QPen(Qt::white, 2.5));
            p.setBrush(Qt::NoBrush);
            // A pen of 2.5 on a radius of 5.25 covers 4 to 6.5, so the white ring ends exactly at
            // the edge of the coloured disc.
            p.drawEllipse(c, 6.5 - 1.25, 6.5 - 1.25);
        }
    }
    // 9. The stroke being drawn.
    if (m_drawing) {
        const RedactParams redact = settings().redact;
        const Size size{canvas.width(), canvas.height()};
        // The same calculation as in finishDrawing, so the stored mark appears where the stroke
        // was shown. The two have to be changed together.
        const RedactBox box = RedactGeometry::stroke(fromQt(m_drawing->first), fromQt(m_drawing->second),
                                                     std::min(size.width, size.height) * redact.strokeWidth, size);
        RedactRegion preview;
        preview.rect = box.rect;
        preview.angle = box.angle;
        const RedactAppearance look = redact.appearanceFor(preview);
        const QPainterPath shape =
            shapeOf({preview.id, box.rect, box.angle, look, true, std::nullopt});
        p.save();
        if (look.style == RedactStyle::highlight) {
            p.setCompositionMode(QPainter::CompositionMode_Multiply);
            p.setOpacity(0.7);
        }
        // While being drawn, a blurred or pixelated mark is shown as a plain fill too; its real
        // preview appears once it is in the list of marks.
        p.fillPath(shape, toQColor(look.color));
        p.restore();
    }
}

} // namespace pluff

/*
 * Lets the user crop and straighten a picture by dragging on its canvas, or tilt it with the arrow
 * keys. A press picks the gesture, and moves change only the drafts m_draft and m_tilt, which
 * layout and painting prefer to the stored values. The release writes the draft to the item,
 * through the history, and switches the setting on if needed. Key steps are committed after a
 * pause, so that waiting work has to be flushed before the item changes or the editor hides or
 * goes away. Crop rectangles are fractions of the canvas, not pixels.
 */
#include "Pluff/Preview/Widgets/CropEditor.h"

#include "Pluff/Inspector/InspectorReveal.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Preview/Widgets/PreviewRenderState.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Rotate/Straighten.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <array>
#include <cmath>
#include <map>

namespace pluff {

using namespace CropEditorGeometry;

namespace {
// The shadow's blur radius and the room left for it around the picture, points.
constexpr double shadowRadius = 8;
constexpr int shadowReach = 16;

// Registers the undo of a change of the stored crop section: undoing puts back the section and
// whether it is bypassed as `restore` has them, leaving every other setting as it is then, and
// registers the redo.
void registerCropSectionUndo(const std::weak_ptr<EditHistory>& history, UserDefaults& defaults,
                             const ProcessParams& restore, const ProcessParams& current, const std::string& name) {
    // Without a history nothing is registered, and the settings change simply stands.
    const auto undo = history.lock();
    if (!undo) return;
    // The defaults are captured as a plain pointer, so they have to outlive the steps registered
    // here.
    undo->registerUndo(
        [history, defaults = &defaults, restore, current, name] {
            ProcessParams settings = loadStoredSettings(*defaults);
            settings.crop = restore.crop;
            if (restore.bypasses(Section::crop)) settings.bypassed.insert(sectionID(Section::crop));
            else settings.bypassed.erase(sectionID(Section::crop));
            storeSettings(*defaults, settings);
            // Swapping the two states makes the same function serve undo and redo in turn.
            registerCropSectionUndo(history, *defaults, current, restore, name);
        },
        name);
}
} // namespace

// ---- Cursors ----

namespace EditorCursors {

namespace {

// Draws on a 32-point square whose origin is moved to the middle, so shapes use coordinates from
// -16 to 16 and turn around the hot spot. At a ratio of 2 the pixmap has 64 × 64 pixels.
QPixmap drawn(qreal ratio, double degrees, const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(QSize(32, 32) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(16, 16);
    p.rotate(degrees);
    draw(p);
    return pixmap;
}

QCursor cursorOf(const std::function<QPixmap(qreal)>& image) {
    // Rendered at double density; the hot spot is the middle of the 32-point square, where drawn()
    // puts its origin.
    QPixmap pixmap = image(2);
    return QCursor(pixmap, 16, 16);
}

} // namespace

QPixmap resizeImage(Resize kind, qreal ratio) {
    // Indexed by the enum's value, so the order must follow the declaration of Resize and a new
    // kind needs its own angle here. One horizontal arrow is turned for all the directions.
    static constexpr std::array<double, 4> angles{0, 90, -45, 45};
    return drawn(ratio, angles[size_t(kind)], [](QPainter& p) {
        QPolygonF arrow({{-10.5, 0}, {-3.5, -5}, {-3.5, -1.5}, {3.5, -1.5}, {3.5, -5}, {10.5, 0}, {3.5, 5},
                         {3.5, 1.5}, {-3.5, 1.5}, {-3.5, 5}});
        // The white pass strokes the outline 2.4 wide, which leaves a rim of 1.2 points around the
        // black arrow and keeps it visible on dark pictures.
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::white);
        p.drawPolygon(arrow);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPolygon(arrow, Qt::WindingFill);
    });
}

QPixmap straightenImage(EditorCursorSide side, qreal ratio) {
    // The side's numeric value counts clockwise quarter turns from the shape drawn below.
    return drawn(ratio, int(side) * 90.0, [](QPainter& p) {
        QPainterPath arc;
        // The circle is centred at (-11, 0) with radius 11, so the arc from 38° to -38° bulges to
        // the right and passes through the hot spot at (0, 0). It ends near (-2.33, ±6.77), which
        // is the middle of each arrowhead's base.
        const QRectF circle(-22, -11, 22, 22);
        arc.arcMoveTo(circle, 38);
        arc.arcTo(circle, 38, -76);
        const std::array<QPolygonF, 2> heads{QPolygonF({{-5.53, -10.87}, {0.50, -8.99}, {-5.17, -4.56}}),
                                             QPolygonF({{-5.53, 10.87}, {0.50, 8.99}, {-5.17, 4.56}})};
        // White goes first and wider: 4.2 against 2.0 on the arc and a 2.2 pen on the heads both
        // leave a rim of 1.1 points.
        for (const auto& [color, arcWidth, headWidth] :
             {std::tuple{QColor(Qt::white), 4.2, 2.2}, std::tuple{QColor(Qt::black), 2.0, 0.0}}) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(color, arcWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
            p.drawPath(arc);
            p.setBrush(color);
            p.setPen(headWidth > 0 ? QPen(color, headWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin) : QPen(Qt::NoPen));
            for (const QPolygonF& head : heads) p.drawPolygon(head, Qt::WindingFill);
        }
    });
}

const QCursor& resize(Resize kind) {
    // Cursors are drawn on first use and kept. Entries of a std::map do not move when others are
    // added, so the returned references stay valid.
    static std::map<Resize, QCursor> cache;
    auto it = cache.find(kind);
    if (it == cache.end()) it = cache.emplace(kind, cursorOf([&](qreal r) { return resizeImage(kind, r); })).first;
    return it->second;
}

const QCursor& straighten(EditorCursorSide side) {
    static std::map<EditorCursorSide, QCursor> cache;
    auto it = cache.find(side);
    if (it == cache.end()) it = cache.emplace(side, cursorOf([&](qreal r) { return straightenImage(side, r); })).first;
    return it->second;
}

} // namespace EditorCursors

// ---- Keys ----

TiltKeys::TiltKeys(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(400);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The work is taken out and the member emptied before it runs, so that work scheduled from
        // inside it is not wiped and a flush() during it does not run it twice.
        auto work = std::move(m_pending);
        m_pending = nullptr;
        if (work) work();
    });
}

TiltKeys::~TiltKeys() { stop(); }

void TiltKeys::start(QWidget* window, Handler handler) {
    // While already started, another start() is ignored and the first window and handler stay in
    // place.
    if (m_window || !window) return;
    m_window = window->window();
    m_handler = std::move(handler);
    // Installed on the application, so the arrows work whichever widget of the window has the
    // focus.
    qApp->installEventFilter(this);
}

// Leaves scheduled work in place with its timer running. An owner that wants it done at once calls
// flush() first, as CropEditor does.
void TiltKeys::stop() {
    if (!m_window) return;
    qApp->removeEventFilter(this);
    m_window = nullptr;
}

// New work replaces what was waiting and restarts the 400 ms, so a burst of key presses ends in
// one commit, made by the last of them.
void TiltKeys::schedule(std::function<void()> work) {
    m_pending = std::move(work);
    m_timer.start(400);
}

void TiltKeys::flush() {
    if (!m_pending) return;
    m_timer.stop();
    auto work = std::move(m_pending);
    m_pending = nullptr;
    work();
}

bool TiltKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !m_window) return false;
    // An application filter sees events for objects of every kind, so anything that is not a
    // widget of the started window is passed on.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_window) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Left && key->key() != Qt::Key_Right) return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // Text fields need the arrows to move their caret, so the keys are left to them while one has
    // the focus.
    QWidget* focus = m_window->focusWidget();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return false;
    // Degrees: a tenth per press, or a whole one with Shift.
    const double step = (key->modifiers() & Qt::ShiftModifier) ? 1.0 : 0.1;
    if (m_handler) m_handler(key->key() == Qt::Key_Right ? step : -step);
    // The key counts as used and goes no further, so one press gives one step.
    return true;
}

// ---- Editor ----

CropEditor::CropEditor(std::shared_ptr<Item> item, UserDefaults& defaults, PreviewZoom& zoom, InspectorReveal* reveal,
                       QWidget* parent)
    : ZoomableEditorCanvas(zoom, 48, parent), m_item(std::move(item)), m_defaults(defaults), m_reveal(reveal),
      m_gridFade(0, [this] { update(); }) {
    // Move events must arrive without a pressed button too, since mouseMoveEvent also sets the
    // hover cursor.
    setMouseTracking(true);
    setAccessibleName(tr("Crop frame"));
    m_keys.item = m_item;
    // The settings turn and straighten the picture, which changes the canvas.
    connect(&m_defaults, &UserDefaults::changed, this, [this] { canvasPixelSizeChanged(); });
    // So do the item's hand edits (its turn and angle), announced on the thread that made them.
    QPointer<CropEditor> self(this);
    // The callback may run on another thread, so it only queues a call to the application's
    // thread. The editor is checked and used there, which skips one deleted in the meantime as
    // well as edits of other items.
    m_editsToken = Item::subscribeEditsChanged([self](const std::shared_ptr<Item>& item) {
        QMetaObject::invokeMethod(
            qApp, [self, item] { if (self && self->m_item == item) self->canvasPixelSizeChanged(); },
            Qt::QueuedConnection);
    });
}

CropEditor::~CropEditor() {
    Item::unsubscribeEditsChanged(m_editsToken);
    // Flushed while the history is still attached, so a waiting key tilt is saved as an undoable
    // step; setHistory then takes the committer away.
    m_keys.flush();
    m_keys.stop();
    setHistory({});
}

void CropEditor::setHistory(std::weak_ptr<EditHistory> history) {
    // The committer's id means something only to the history that gave it, so it is removed there
    // before m_history is replaced.
    if (const auto old = m_history.lock()) old->removeCommitter(m_committer);
    m_history = std::move(history);
    m_committer = -1;
    if (const auto now = m_history.lock()) {
        QPointer<CropEditor> self(this);
        // Lets the history have a waiting key tilt committed when it runs its committers, instead
        // of after the pause.
        m_committer = now->addCommitter([self] {
            if (self) self->m_keys.flush();
        });
    }
}

void CropEditor::setImage(QImage image) {
    m_image = std::move(image);
    canvasPixelSizeChanged();
    update();
}

void CropEditor::setItem(std::shared_ptr<Item> item) {
    if (item == m_item) return;
    // Must come before the switch. The waiting work holds its own item, but it also clears m_tilt,
    // so run later it would wipe a tilt begun on the new item.
    m_keys.flush();
    m_item = std::move(item);
    m_keys.item = m_item;
    m_tilt.reset();
    m_tiltStart.reset();
    m_gridFade.animateTo(0, std::chrono::milliseconds(0), PreviewFade::Curve::easeOut, true);
    canvasPixelSizeChanged();
    emit draftsChanged();
    update();
}

ProcessParams CropEditor::settings() const { return loadStoredSettings(m_defaults).effective(); }

int CropEditor::rotation() const { return m_item ? m_item->rotation(settings().rotate) : 0; }

double CropEditor::straighten() const { return m_item ? m_item->straightenAngle(settings().rotate) : 0; }

Size CropEditor::turnedSize() const {
    // The item's own pixel size is preferred; until it is known the size of the picture at hand is
    // used, which is 0 × 0 when there is none.
    Size size;
    if (m_item && m_item->pixelSize()) size = m_item->pixelSize()->size();
    else size = Size{double(picture().width()), double(picture().height())};
    return RotateParams::rotatedSize(size, rotation());
}

// Follows the tilt being drafted, so the canvas changes size during the gesture, while frameSize()
// stays with the stored angle.
Size CropEditor::canvasSize() const { return Straighten::exactFrameSize(turnedSize(), m_tilt.value_or(straighten())); }

Size CropEditor::frameSize() const { return Straighten::frameSize(turnedSize(), straighten()); }

QImage CropEditor::picture() const {
    // Until a picture has been set, the item's thumbnail is shown in its place; the result is a
    // null image when there is neither.
    if (!m_image.isNull() || !m_item || !m_item->gridImage()) return m_image;
    return toQImage(*m_item->gridImage());
}

QSizeF CropEditor::canvasPixelSize() const {
    const Size size = canvasSize();
    return {size.width, size.height};
}

QRectF CropEditor::frameRect(QSizeF content) const {
    const CropParams crop = settings().crop;
    // The whole canvas is the fallback: it applies when cropping is off, even if a draft exists,
    // and when the item gives no rectangle.
    Rect r(0, 0, 1, 1);
    if (crop.isActive()) {
        if (m_draft) r = *m_draft;
        else if (m_item) {
            if (auto found = m_item->cropRect(crop, rotation(), straighten())) r = *found;
        }
    }
    // Scales fractions to the content. A frame at 0.25, 0.1 that is half as wide and high gives
    // 200, 60, 400 × 300 on a content of 800 × 600.
    return {r.minX() * content.width(), r.minY() * content.height(), r.width() * content.width(),
            r.height() * content.height()};
}

QRectF CropEditor::frameRectInWidget() const {
    const EditorCanvasLayout layout = canvasLayout();
    return frameRect(layout.displayed).translated(layout.origin);
}

// Uses the precedence of mousePressEvent, so the cursor announces the gesture a press would start:
// corners before sides, sides before the inside, and tilting outside the frame. The space key and
// the zone of the floating controls come before all of these.
QCursor CropEditor::cursorAt(QPointF position) const {
    const EditorCanvasLayout layout = canvasLayout();
    const QPointF p = position - layout.origin;
    const QRectF r = frameRect(layout.displayed);
    if (zoom().spaceHeld()) return Qt::OpenHandCursor;
    if (floatingControlsZone(layout.visibleInContent).contains(p)) return Qt::ArrowCursor;
    for (Corner corner : {Corner::topLeft, Corner::topRight, Corner::bottomLeft, Corner::bottomRight}) {
        if (cornerHitRect(corner, r).contains(p)) {
            const bool down = corner == Corner::topLeft || corner == Corner::bottomRight;
            return EditorCursors::resize(down ? EditorCursors::Resize::diagonalDown : EditorCursors::Resize::diagonalUp);
        }
    }
    if (sideHitRect(Side::top, r).contains(p) || sideHitRect(Side::bottom, r).contains(p))
        return EditorCursors::resize(EditorCursors::Resize::vertical);
    if (sideHitRect(Side::left, r).contains(p) || sideHitRect(Side::right, r).contains(p))
        return EditorCursors::resize(EditorCursors::Resize::horizontal);
    if (r.contains(p)) return settings().crop.isActive() ? QCursor(Qt::OpenHandCursor) : QCursor(Qt::ArrowCursor);
    return EditorCursors::straighten(editorCursorSide(p, r));
}

// Runs on every move of a crop gesture, not just the first. The first call may switch cropping on
// and fixes the starting rectangle; later calls find both done. None means the drag has no effect,
// as when moving a frame while cropping is off.
std::optional<CropEditor::Context> CropEditor::beginCropDrag(bool enablingCrop) {
    ProcessParams stored = loadStoredSettings(m_defaults);
    CropParams crop = stored.effective().crop;
    if (!crop.isActive()) {
        if (!enablingCrop) return std::nullopt;
        const auto on = CropEditorEdits::enablingCrop(stored);
        if (!on) return std::nullopt;
        storeSettings(m_defaults, *on);
        // Kept for commitCrop, whose undo has to switch cropping off again; it stays empty when
        // the crop was already on.
        m_settingsBeforeCrop = stored;
        (m_reveal ? *m_reveal : InspectorReveal::shared())
            .request(InspectorRevealRequest::of(Section::crop));
        crop = on->effective().crop;
    }
    const Size frame = frameSize();
    const auto aspect = crop.aspect(frame);
    if (!aspect) return std::nullopt;
    // Fixed for the whole gesture, because the distances are measured from the press. Applying
    // them to the current draft would add the same travel again at each move.
    if (!m_dragStart) {
        if (m_draft) m_dragStart = m_draft;
        else if (m_item) m_dragStart = m_item->cropRect(crop, rotation(), straighten());
    }
    if (!m_dragStart) return std::nullopt;
    // A free crop passes no aspect, which lets the drag change width and height independently.
    return Context{crop, crop.isFree() ? std::nullopt : aspect, *m_dragStart};
}

// Also runs after a click that never moved: without a draft the item is left alone and only the
// gesture's state is cleared.
void CropEditor::commitCrop() {
    const CropParams crop = settings().crop;
    const std::string name = tr("Crop").toStdString();
    // The crop this gesture switched on is undone with the hand crop it drew, as one step.
    const auto history = m_settingsBeforeCrop ? m_history.lock() : nullptr;
    if (history) {
        // The settings change and the item edit are registered between beginStep and endStep, so
        // one undo takes back both.
        history->beginStep(name);
        registerCropSectionUndo(m_history, m_defaults, *m_settingsBeforeCrop, loadStoredSettings(m_defaults), name);
    }
    if (m_draft && m_item) {
        // The crop is stored only when an aspect can be worked out for the drafted rectangle;
        // otherwise the draft is dropped.
        if (const auto aspect = storedAspect(crop, *m_draft, frameSize()))
            m_item->editHandEdits(m_history, name,
                                  [&](Item& item) { item.setCropOverride(CropOverride{*m_draft, *aspect}); });
    }
    if (history) history->endStep();
    m_settingsBeforeCrop.reset();
    // Dropped only after the item holds the new crop, so the next paint goes from the draft
    // straight to the stored rectangle.
    m_draft.reset();
    m_dragStart.reset();
    emit draftsChanged();
    update();
}

void CropEditor::setTilt(std::optional<double> tilt) {
    using namespace std::chrono_literals;
    m_tilt = tilt;
    m_gridFade.animateTo(tilt ? 1 : 0, tilt ? 120ms : 300ms, PreviewFade::Curve::easeOut, !isVisible());
    // The canvas is measured with m_tilt, so each new angle needs a fresh layout.
    canvasPixelSizeChanged();
    emit draftsChanged();
    update();
}

void CropEditor::commitStraighten(double angle) {
    commitStraightenOf(m_item, angle);
}

// Takes the item explicitly because a key tilt belongs to the item it was made on. Without an
// item, rotation is still switched on if needed and the draft is cleared.
void CropEditor::commitStraightenOf(const std::shared_ptr<Item>& item, double angle) {
    const ProcessParams stored = loadStoredSettings(m_defaults);
    const ProcessParams changed = CropEditorEdits::enablingRotate(stored);
    // Written only when something differs, so straightening with rotation already on does not
    // touch the stored settings.
    if (!(changed == stored)) storeSettings(m_defaults, changed);
    if (item)
        item->editHandEdits(m_history, tr("Straighten").toStdString(), [&](Item& edited) {
            edited.setStraighten(RotateParams::normalizedStraighten(angle), changed);
        });
    // Cleared after the item has the angle; before that, the layout would fall back to the old
    // one.
    m_tilt.reset();
    canvasPixelSizeChanged();
    emit draftsChanged();
    update();
}

void CropEditor::nudgeTilt(double step) {
    const std::shared_ptr<Item> item = m_keys.item.lock();
    // Keys are ignored during a mouse tilt, which owns m_tilt until the button is released.
    if (!item || m_tiltStart) return;
    // Steps add up on the draft, not on the stored angle. From 1.0°, three quick presses draft
    // 1.1, 1.2 and 1.3, and only 1.3 is committed, as one step.
    const double base = m_tilt.value_or(item->straightenAngle(settings().rotate));
    const double angle = RotateParams::normalizedStraighten(base + step);
    setTilt(angle);
    m_keys.schedule([this, weak = std::weak_ptr<Item>(item), angle] {
        if (auto target = weak.lock()) commitStraightenOf(target, angle);
    });
}

void CropEditor::showEvent(QShowEvent* event) {
    ZoomableEditorCanvas::showEvent(event);
    m_keys.item = m_item;
    // Started here rather than in the constructor, so a hidden editor does not take the window's
    // arrow keys.
    m_keys.start(this, [this](double step) { nudgeTilt(step); });
}

void CropEditor::hideEvent(QHideEvent* event) {
    // A key tilt still waiting is committed first. What m_tilt holds after that belongs to an
    // unfinished mouse drag and is dropped.
    m_keys.flush();
    m_keys.stop();
    m_tilt.reset();
    m_gridFade.animateTo(0, std::chrono::milliseconds(0), PreviewFade::Curve::easeOut, true);
    ZoomableEditorCanvas::hideEvent(event);
}

void CropEditor::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const EditorCanvasLayout layout = canvasLayout();
    const QPointF p = event->position() - layout.origin;
    const QRectF r = frameRect(layout.displayed);
    m_pressPosition = event->position();
    m_moved = false;
    // Starts as a tilt, the gesture for a press outside the frame, and is overridden below.
    // Corners are tested after sides, so where the two areas overlap the corner wins.
    m_gesture = Gesture::tilt;
    for (Side side : {Side::top, Side::bottom, Side::left, Side::right}) {
        if (sideHitRect(side, r).contains(p)) {
            m_gesture = Gesture::side;
            m_side = side;
        }
    }
    for (Corner corner : {Corner::topLeft, Corner::topRight, Corner::bottomLeft, Corner::bottomRight}) {
        if (cornerHitRect(corner, r).contains(p)) {
            m_gesture = Gesture::corner;
            m_corner = corner;
        }
    }
    if (m_gesture == Gesture::tilt && r.contains(p)) m_gesture = Gesture::move;
}

void CropEditor::mouseMoveEvent(QMouseEvent* event) {
    const QPointF position = event->position();
    if (m_gesture == Gesture::none) {
        setCursor(cursorAt(position));
        return;
    }
    const EditorCanvasLayout layout = canvasLayout();
    const QPointF translation = position - m_pressPosition;
    const double distance = std::hypot(translation.x(), translation.y());
    if (!m_moved) {
        // Handles react to the first move event, moving the frame needs 1 point and tilting 2, so
        // a slightly shaky click changes nothing. Once passed, m_moved keeps the drag going even
        // if the pointer returns to where it started.
        const double minimum = m_gesture == Gesture::tilt ? 2 : m_gesture == Gesture::move ? 1 : 0;
        if (distance < minimum) return;
        m_moved = true;
    }
    // Travel as a fraction of the shown picture: 80 points on a width of 800 give 0.1. The lower
    // limit of 1 avoids dividing by zero while the canvas is empty.
    const double dx = translation.x() / std::max(1.0, layout.displayed.width());
    const double dy = translation.y() / std::max(1.0, layout.displayed.height());
    if (m_gesture == Gesture::tilt) {
        const QPointF centre = layout.origin + QPointF(layout.displayed.width() / 2, layout.displayed.height() / 2);
        if (!m_tiltStart) {
            // A waiting key tilt is committed before the drag takes its starting angle. Left
            // waiting, its timer would clear m_tilt in the middle of the drag.
            m_keys.flush();
            m_tiltStart = std::pair{m_tilt.value_or(straighten()), bearing(m_pressPosition, centre)};
        }
        // The picture turns by the change in bearing around its centre since the press. The centre
        // is worked out anew at each move, as the canvas changes size with the angle.
        setTilt(tiltAngle(m_tiltStart->first, m_tiltStart->second, bearing(position, centre)));
        setCursor(EditorCursors::straighten(editorCursorSide(position - layout.origin, frameRect(layout.displayed))));
        return;
    }
    // Dragging a corner or side switches cropping on when it is off; dragging the inside does not.
    const auto context = beginCropDrag(m_gesture != Gesture::move);
    if (!context) return;
    if (m_gesture == Gesture::corner) m_draft = draggedCorner(m_corner, context->start, dx, dy, context->aspect, frameSize());
    else if (m_gesture == Gesture::side) m_draft = draggedSide(m_side, context->start, dx, dy, context->aspect, frameSize());
    else {
        m_draft = moved(context->start, dx, dy);
        setCursor(Qt::ClosedHandCursor);
    }
    emit draftsChanged();
    update();
}

void CropEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_gesture == Gesture::none) return;
    // Cleared before committing, so the next move counts as hovering again.
    const Gesture gesture = std::exchange(m_gesture, Gesture::none);
    if (gesture == Gesture::tilt) {
        // m_tiltStart is set only once a drag has passed its threshold. A plain click outside the
        // frame therefore commits nothing and leaves a waiting key tilt to its timer.
        if (m_tilt && m_tiltStart) commitStraighten(*m_tilt);
        m_tiltStart.reset();
        return;
    }
    const bool hadDraft = bool(m_draft);
    commitCrop();
    if (gesture == Gesture::move && hadDraft) setCursor(Qt::OpenHandCursor);
}

namespace {

// Draws the n - 1 inner lines in each direction. With n = 3 and a box 300 wide from 0, the upright
// ones stand at 100 and 200.
void drawGrid(QPainter& p, const QRectF& box, int n) {
    for (int i = 1; i <= std::max(n, 2) - 1; ++i) {
        const double x = box.left() + box.width() * i / n;
        const double y = box.top() + box.height() * i / n;
        p.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
        p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
    }
}

} // namespace

void CropFrameOverlay::paint(QPainter& p, const QRectF& box, bool gridOnly, bool showsPills) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    if (gridOnly) {
        // A wider translucent black line under a thinner white one keeps the grid visible on both
        // light and dark pictures.
        p.setPen(QPen(QColor(0, 0, 0, 64), 2));
        drawGrid(p, box, 9);
        p.setPen(QPen(QColor(255, 255, 255, 153), 1));
        drawGrid(p, box, 9);
        p.restore();
        return;
    }
    p.setPen(QPen(QColor(255, 255, 255, 178), 1));
    drawGrid(p, box, 3);
    // Half a point inwards, so the 1-point outline lies wholly inside the box.
    const QRectF r = box.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(r);
    const double l = CropFrameMarks::armLength(box);
    QPainterPath marks;
    // Each mark is one continuous stroke around its corner, so the pen can round the bend.
    marks.moveTo(r.left(), r.top() + l); marks.lineTo(r.topLeft()); marks.lineTo(r.left() + l, r.top());
    marks.moveTo(r.right(), r.top() + l); marks.lineTo(r.topRight()); marks.lineTo(r.right() - l, r.top());
    marks.moveTo(r.left(), r.bottom() - l); marks.lineTo(r.bottomLeft()); marks.lineTo(r.left() + l, r.bottom());
    marks.moveTo(r.right(), r.bottom() - l); marks.lineTo(r.bottomRight()); marks.lineTo(r.right() - l, r.bottom());
    QPainterPath pills;
    if (showsPills) {
        const QPointF c = r.center();
        // The pills are 16 points long and centred on each side of the frame, whatever its size.
        pills.moveTo(c.x() - 8, r.top()); pills.lineTo(c.x() + 8, r.top());
        pills.moveTo(c.x() - 8, r.bottom()); pills.lineTo(c.x() + 8, r.bottom());
        pills.moveTo(r.left(), c.y() - 8); pills.lineTo(r.left(), c.y() + 8);
        pills.moveTo(r.right(), c.y() - 8); pills.lineTo(r.right(), c.y() + 8);
    }
    // The translucent black pass is 7 wide and the white one 4, which leaves a soft rim of 1.5
    // points.
    for (const auto& [color, width] : {std::pair{QColor(0, 0, 0, 46), 7.0}, std::pair{QColor(Qt::white), 4.0}}) {
        QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.drawPath(marks);
        p.drawPath(pills);
    }
    p.restore();
}

void EditorTurnedImage::paint(QPainter& p, const QImage& image, QSizeF fit, int rotation, double straighten,
                              bool smooth, bool clips, double dimming) {
    if (image.isNull() || fit.isEmpty()) return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before the painter is turned, so the clip stays an upright rectangle while the picture
    // rotates beneath it.
    if (clips) p.setClipRect(QRectF(QPointF(0, 0), fit), Qt::IntersectClip);
    // The size the picture has before turning, enlarged for the straighten angle; it is then drawn
    // centred on the origin and turned as a whole.
    const QSizeF box = EditorTurn::uprightBox(fit, rotation) * EditorTurn::enlargement(fit, straighten);
    p.translate(fit.width() / 2, fit.height() / 2);
    p.rotate(rotation + EditorTurn::drawnAngle(straighten));
    const QRectF target(-box.width() / 2, -box.height() / 2, box.width(), box.height());
    // Dimming puts the picture at reduced opacity over black. At 0.55 it keeps 45 percent, so on
    // an opaque painter a channel of 200 comes out as 90.
    if (dimming > 0) p.fillRect(target, Qt::black);
    p.setOpacity(p.opacity() * (1 - dimming));
    p.drawImage(target, image);
    p.restore();
}

void EditorTurnedImage::paintShadow(QPainter& p, QSizeF box, double degrees, bool dark) {
    // One blurred square of 2 reaches; its corners and edges are stretched around the box.
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    static std::map<std::pair<bool, int>, QPixmap> cache;
    // The key holds the pixel ratio in whole hundredths, 1.25 as 125, which avoids comparing
    // floating-point numbers. The box size is not part of it, as one pixmap is stretched to fit
    // them all.
    QPixmap& pixmap = cache[{dark, int(std::lround(ratio * 100))}];
    if (pixmap.isNull()) {
        // The image is 64 points wide: a filled square of 32 in the middle with 16 clear points
        // around it for the blur to spread into.
        const double side = 4 * shadowReach;
        QImage shape((QSizeF(side, side) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            QPainter s(&shape);
            s.scale(ratio, ratio);
            s.fillRect(QRectF(shadowReach, shadowReach, 2 * shadowReach, 2 * shadowReach),
                       QColor::fromRgbF(0, 0, 0, dark ? 0.35f : 0.18f));
        }
        pixmap = QPixmap::fromImage(blurredImage(shape, shadowRadius / 2.0 * ratio));
    }
    p.save();
    // Shifted before turning, so the shadow falls straight down at every angle.
    p.translate(0, 3);
    p.rotate(degrees);
    const QRectF target(-box.width() / 2 - shadowReach, -box.height() / 2 - shadowReach, box.width() + 2 * shadowReach,
                        box.height() + 2 * shadowReach);
    const double m = 2 * shadowReach, r = ratio;
    // Target values are in points. Source values are too, but are multiplied by the ratio because
    // the pixmap is addressed in its own pixels.
    auto piece = [&](double tx, double ty, double tw, double th, double sx, double sy, double sw, double sh) {
        // Empty pieces are skipped: a box up to 32 points wide leaves no room between the corners.
        if (tw > 0 && th > 0) p.drawPixmap(QRectF(tx, ty, tw, th), pixmap, QRectF(sx * r, sy * r, sw * r, sh * r));
    };
    const double x1 = target.left() + m, x2 = target.right() - m, y1 = target.top() + m, y2 = target.bottom() - m;
    // For a box of 200 × 100 the target is 232 × 132; less two corners of 32 each way, 168 × 68
    // remain for the stretched edges.
    const double midW = x2 - x1, midH = y2 - y1;
    piece(target.left(), target.top(), m, m, 0, 0, m, m);
    piece(x2, target.top(), m, m, m, 0, m, m);
    piece(target.left(), y2, m, m, 0, m, m, m);
    piece(x2, y2, m, m, m, m, m, m);
    // Each edge stretches a strip 1 point wide from the middle of the pixmap, where the blur does
    // not change along the edge. The centre is left out, as the picture is drawn over it.
    piece(x1, target.top(), midW, m, m - 0.5, 0, 1, m);
    piece(x1, y2, midW, m, m - 0.5, m, 1, m);
    piece(target.left(), y1, m, midH, 0, m - 0.5, m, 1);
    piece(x2, y1, m, midH, m, m - 0.5, m, 1);
    p.restore();
}

void CropEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const EditorCanvasLayout layout = canvasLayout();
    const QImage image = picture();
    const QSizeF content = layout.displayed;
    const int turn = rotation();
    const double angle = m_tilt.value_or(straighten());
    const Size canvas = canvasSize();
    // Smoothed below twice the pixel size and left hard-edged from there on, so single pixels can
    // be seen. A canvas 1000 wide is smooth at 1500 points but not at 2000.
    const bool smooth = canvas.width > 1 ? content.width() / canvas.width < 2 : content.width() < 2;
    p.translate(layout.origin);

    // The dimmed picture's shadow, blurred once per size and appearance.
    if (!content.isEmpty()) {
        // Cast by the turned picture: its upright box, turned as the picture is, 3 points down.
        const QSizeF box = EditorTurn::uprightBox(content, turn) * EditorTurn::enlargement(content, angle);
        p.save();
        p.translate(content.width() / 2, content.height() / 2);
        EditorTurnedImage::paintShadow(p, box, turn + EditorTurn::drawnAngle(angle),
                                       palette().color(QPalette::Window).lightness() < 128);
        p.restore();
    }
    // The picture is painted twice in the same place: dimmed and unclipped here, then at full
    // brightness inside the frame only. Both calls need the same turn, angle and content, or the
    // two would not line up at the frame's edge.
    EditorTurnedImage::paint(p, image, content, turn, angle, smooth, false, 0.55);
    const QRectF frame = frameRect(content);
    p.save();
    p.setClipRect(frame);
    EditorTurnedImage::paint(p, image, content, turn, angle, smooth, true, 0);
    p.restore();
    CropFrameOverlay::paint(p, frame, false, true);
    if (m_gridFade.value() > 0) {
        p.setOpacity(m_gridFade.value());
        CropFrameOverlay::paint(p, frame, true, true);
    }
}



} // namespace pluff

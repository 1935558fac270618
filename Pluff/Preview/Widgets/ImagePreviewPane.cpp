/*
 * Shows the chosen item's picture over a grid backdrop, with a movable before/after line, zoom and
 * pan, two labels and a busy veil, and opens the crop or redact editor on top. Model, settings,
 * hand-edit and effect notices are passed to a PreviewRenderState; its changed signal comes back
 * to stateChanged, which refreshes the geometry and repaints. Painting reads whatever picture is
 * ready at that moment: the finished render, else the original, else the grid image. The
 * PreviewZoom is the common ground with the HUD and the editors: the pane reports its geometry to
 * it until an editor opens and takes that over.
 */
#include "Pluff/Preview/Widgets/ImagePreviewPane.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectEdits.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/RowHoverTracker.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Preview/PreviewCropEditorState.h"
#include "Pluff/Preview/RedactEditorState.h"
#include "Pluff/Preview/Widgets/CropEditor.h"
#include "Pluff/Preview/Widgets/PreviewCropHUD.h"
#include "Pluff/Preview/Widgets/PreviewRenderState.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"
#include "Pluff/Preview/Widgets/RedactEditor.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Values.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDateTime>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pluff {

using namespace std::chrono_literals;

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// Measuring in labelSize and drawing in paintLabelContent both go through this font. If one of
// them used another, the text would no longer fit its box.
QFont labelFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

// These four measures are used by labelSize as well as paintLabelContent, so a change here keeps
// the box and its content in step.
constexpr double labelPadding = 10;
constexpr double labelMinimumHeight = 28;
constexpr double separatorWidth = 17; // 8 + 1 + 8
// The ring takes 8 points and is followed by a gap of 4 before the first segment.
constexpr double ringWidth = 8 + 4;

// The rectangle a fraction t of the way from one to the other.
QRectF mixedRect(const QRectF& from, const QRectF& to, double t) {
    // At t = 0 this gives the first rectangle, at t = 1 the second. A width going from 100 to 60
    // is 90 at t = 0.25.
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {mix(from.left(), to.left()), mix(from.top(), to.top()), mix(from.width(), to.width()),
            mix(from.height(), to.height())};
}

// The preview as one accessible element: "Before and after" with the split as its value and
// increase/decrease moving the line by a tenth, or "After" alone while the split is off.
class PreviewAccessible final : public QAccessibleWidget {
public:
    explicit PreviewAccessible(ImagePreviewPane* pane) : QAccessibleWidget(pane, QAccessible::Slider) {}

    QString text(QAccessible::Text kind) const override {
        const bool split = pane()->showsBeforeAfter();
        if (kind == QAccessible::Name) return split ? ImagePreviewPane::tr("Before and after") : ImagePreviewPane::tr("After");
        if (kind == QAccessible::Value) return split ? text(splitAccessibilityValue(pane()->split())) : QString();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // The base class's actions stay in the list; doAction hands back to it whatever is not one
        // of these two.
        if (pane()->showsBeforeAfter()) names << increaseAction() << decreaseAction();
        return names;
    }
    // The steps stop at the ends: from 0.95 an increase gives 1, not 1.05. setSplit then repaints
    // and announces the new value.
    void doAction(const QString& name) override {
        if (!pane()->showsBeforeAfter()) return QAccessibleWidget::doAction(name);
        if (name == increaseAction())
            pane()->setSplit(std::min(1.0, pane()->split() + 0.1));
        else if (name == decreaseAction())
            pane()->setSplit(std::max(0.0, pane()->split() - 0.1));
        else
            QAccessibleWidget::doAction(name);
    }

private:
    // The member text() above hides the free function of the same name inside this class, so the
    // conversion has to be declared again here.
    static QString text(const std::string& value) { return QString::fromStdString(value); }
    // The cast holds because the constructor accepts nothing but an ImagePreviewPane.
    ImagePreviewPane* pane() const { return static_cast<ImagePreviewPane*>(widget()); }
};

// Returning null for other objects lets Qt go on to its other factories.
QAccessibleInterface* previewAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(ImagePreviewPane::staticMetaObject.className()) && object && object->isWidgetType())
        return new PreviewAccessible(static_cast<ImagePreviewPane*>(object));
    return nullptr;
}

} // namespace

// The detail line is read last: segments "Before" and "PNG" with detail "D" become "Before, PNG,
// D".
QString ImagePreviewPane::Label::accessibleText() const {
    QStringList parts = segments;
    if (!detail.isEmpty()) parts << detail;
    return parts.join(QStringLiteral(", "));
}

// The initialisers call storedSettings and showsBeforeAfter, which read m_defaults, so m_defaults
// must be declared ahead of the members that need it. The fades start at their resting values, so
// a new pane does not animate into its first state.
ImagePreviewPane::ImagePreviewPane(Model& model, UserDefaults& defaults, PluffState& state, PreviewZoom& zoom,
                                   std::shared_ptr<PreviewRenderer> renderer, QWidget* parent)
    : QWidget(parent), m_model(model), m_defaults(defaults), m_state(state), m_zoom(zoom),
      m_render(std::make_unique<PreviewRenderState>(std::move(renderer), [this] { return storedSettings(); })),
      m_settings(storedSettings()),
      m_labelsFade(1, [this] { update(); }),
      m_busyFade(0, [this] { update(); }),
      m_splitFade(showsBeforeAfter() ? 1 : 0, [this] { update(); }),
      m_labelMove(1, [this] { update(); }) {
    // A function-local static runs its initialiser once per process, so further panes do not
    // install the factory again.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(previewAccessibleFactory);
        return true;
    }();
    (void)accessibleInstalled;
    setObjectName(QStringLiteral("pluff-image-preview"));
    setMinimumSize(200, 200);
    // With this attribute Qt does not clear the widget before painting, so paintEvent has to fill
    // the whole pane itself. It does so with the backdrop, ahead of its early returns.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // A click on the image makes it the focus, where the keys that act on images (Delete) work.
    setFocusPolicy(Qt::ClickFocus);
    m_zoom.setModel(&m_model);
    m_zoom.setHoverView(this);
    // The zoom lives outside this pane, so when the pointer comes in the pane names itself and its
    // model again, in case another view had set its own. This has to come before the pointer is
    // reported as inside.
    new RowHoverTracker(this, [this](bool inside) {
        if (inside) {
            m_zoom.setHoverView(this);
            m_zoom.setModel(&m_model);
        }
        m_zoom.setPointerInside(inside);
    });
    // Remembered so that the itemsChanged handler can tell a list that has just become empty from
    // one that was empty before.
    m_hadItems = !m_model.items().empty();

    connect(m_render.get(), &PreviewRenderState::changed, this, &ImagePreviewPane::stateChanged);
    connect(m_render.get(), &PreviewRenderState::showBusyChanged, this, [this] {
        // The veil comes in 0.2 s and goes in 0.25 s.
        const bool busy = m_render->showBusy();
        m_busyFade.animateTo(busy ? 1 : 0, busy ? 200ms : 250ms, PreviewFade::Curve::easeOut, instantFades());
        // The after label turns to and from its busy form.
        moveLabels(200ms, PreviewFade::Curve::easeOut);
        // The 16 ms timer has work to do while the busy state shows, so it is started or stopped
        // along with it.
        updateBusyAnimation();
    });
    connect(&m_model, &Model::itemChanged, this, &ImagePreviewPane::selectionChanged);
    // An editor never moves on to another image when its own leaves the list.
    connect(&m_model, &Model::itemsLeaving, this, [this](const std::vector<ItemPtr>& leaving) {
        const auto& shown = m_model.item();
        if (!shown || !editorShown() || std::find(leaving.begin(), leaving.end(), shown) == leaving.end()) return;
        setEditingCrop(false);
        RedactEditorState::shared().setEditing(false);
    });
    connect(&m_model, &Model::itemsChanged, this, [this] {
        const bool hasItems = !m_model.items().empty();
        // Emptying the list drops the zoom, so that the next picture added starts fitted and not
        // at the scale of one that is gone.
        if (m_hadItems && !hasItems) m_zoom.zoomToFit();
        m_hadItems = hasItems;
        update();
    });
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey)) settingsStored();
        if (key == previewShowsBeforeAfterKey) {
            // Peeking belongs to the mode without the split. A peek left on through the switch
            // would still show the before side.
            m_peekingBefore = false;
            m_splitFade.animateTo(showsBeforeAfter() ? 1 : 0, 200ms, PreviewFade::Curve::easeInOut, instantFades());
            moveLabels(200ms, PreviewFade::Curve::easeInOut); // the labels rearrange
            // While the split is off the zoom is told the middle, but m_split keeps its value, so
            // switching back on returns the line to where it was.
            m_zoom.setSplit(showsBeforeAfter() ? m_split : 0.5);
            updateAccessibility();
            update();
        }
    });
    // reportGeometry writes into the same zoom that sent this signal. It therefore compares the
    // content size first and clamps the pan just when that size has changed.
    connect(&m_zoom, &PreviewZoom::changed, this, [this] {
        reportGeometry();
        update();
    });
    connect(&m_state, &PluffState::themeChanged, this, qOverload<>(&QWidget::update));
    // A null effect carries no id to compare, so it is passed over.
    connect(&effectEditedSubject(), &EffectEditedSubject::effectEdited, this,
            [this](const std::shared_ptr<const Effect>& effect) {
                if (effect) effectChanged(effect->id());
            });

    // Hand edits are announced on the thread that made them; they are handled here on the main thread.
    QPointer<ImagePreviewPane> self(this);
    // The pane may be gone when the queued call runs; self is then null and the notice is dropped.
    // The captured shared pointer keeps the item alive until that moment. The token is needed to
    // unsubscribe in the destructor.
    m_editsToken = Item::subscribeEditsChanged([self](const std::shared_ptr<Item>& item) {
        QMetaObject::invokeMethod(
            qApp, [self, item] { if (self) self->itemEdited(item); }, Qt::QueuedConnection);
    });

    // About 60 repaints a second. The timer merely asks for them; the positions of the ring and
    // the veil's band come from the clock.
    m_animation.setInterval(16);
    connect(&m_animation, &QTimer::timeout, this, qOverload<>(&QWidget::update));

    // The starting value, against which settingsStored notices redaction being switched off.
    m_redactEnabled = m_settings.effective().redact.enabled;
    // The HUD has to exist before updateEditors, placeOverlays or selectionChanged run, since they
    // use m_hud without testing it.
    m_hud = new PreviewCropHUD(m_defaults, m_zoom, RedactEditorState::shared(), nullptr, this);
    connect(m_hud, &PreviewCropHUD::cropEditingRequested, this, &ImagePreviewPane::setEditingCrop);
    connect(m_hud, &PreviewCropHUD::sizeChanged, this, &ImagePreviewPane::placeOverlays);
    connect(&RedactEditorState::shared(), &RedactEditorState::editingChanged, this, &ImagePreviewPane::updateEditors);
    updateEditors();
    updateAccessibility();
}

// The crop flag is shared beyond this pane, so it is cleared here if this pane had set it;
// otherwise it would stay on with no editor behind it.
ImagePreviewPane::~ImagePreviewPane() {
    Item::unsubscribeEditsChanged(m_editsToken);
    m_render->cancelAll();
    if (m_editingCrop) PreviewCropEditorState::shared().setEditing(false);
}

// The history is kept for editors opened later and passed to the ones open now. The parameter is
// moved in the last call, after its other uses.
void ImagePreviewPane::setHistory(std::weak_ptr<EditHistory> history) {
    m_history = history;
    if (m_redactEditor) m_redactEditor->setHistory(history);
    if (m_cropEditor) m_cropEditor->setHistory(history);
    m_hud->setHistory(std::move(history));
}

// The wish is remembered even if the editor cannot open yet: with no item, or with the redact
// editor open, updateEditors leaves cropping closed and opens it once that condition ends. The
// early return stops repeated requests.
void ImagePreviewPane::setEditingCrop(bool editing) {
    if (editing == m_editingCrop) return;
    m_editingCrop = editing;
    PreviewCropEditorState::shared().setEditing(editing);
    updateEditors();
}

// Brings the editors in line with the item, the settings and the two editing flags; it may run at
// any time and changes nothing that already fits. Redacting wins over cropping, so with both flags
// on just the redact editor is open. Closing an editor can lead back into this function.
void ImagePreviewPane::updateEditors() {
    const auto& item = m_model.item();
    const bool redact = item && RedactEditorState::shared().editing() && m_settings.effective().redact.enabled;
    const bool crop = item && !redact && m_editingCrop;
    const bool wasOpen = editorShown();
    if (redact && !m_redactEditor) {
        m_redactEditor = new RedactEditor(item, m_defaults, m_zoom, RedactEditorState::shared(), this);
        m_redactEditor->setHistory(m_history);
        m_redactEditor->setGeometry(rect());
        m_redactEditor->show();
    } else if (!redact && m_redactEditor) {
        // Let go of it before hiding: the hide hands the zoom and the Escape key back and may store
        // an edit, whose notices come back here.
        RedactEditor* closing = std::exchange(m_redactEditor, nullptr);
        closing->hide();
        delete closing;
    }
    // The original counts only if it belongs to the current item. Until it has loaded, the editors
    // get an empty image and not the picture of the item before.
    const bool loaded = item && m_render->originalItemID() == item->id() && m_render->original();
    const QImage original = loaded ? *m_render->original() : QImage();
    if (m_redactEditor) {
        m_redactEditor->setItem(item);
        // This runs on each render state change while an editor is open. The cache key keeps an
        // unchanged picture from being set again; two empty images both have key 0 and compare
        // equal.
        if (original.cacheKey() != m_redactEditor->image().cacheKey()) m_redactEditor->setImage(original);
    }
    if (crop && !m_cropEditor) {
        m_cropEditor = new CropEditor(item, m_defaults, m_zoom, nullptr, this);
        m_cropEditor->setHistory(m_history);
        m_cropEditor->setGeometry(rect());
        m_cropEditor->show();
    } else if (!crop && m_cropEditor) {
        // The hide commits a pending angle (a settings write that comes back here) and hands the
        // zoom back; the editor is let go of first so that the pass it starts sees it closed.
        CropEditor* closing = std::exchange(m_cropEditor, nullptr);
        closing->hide();
        delete closing;
    }
    if (m_cropEditor) {
        m_cropEditor->setItem(item);
        if (original.cacheKey() != m_cropEditor->image().cacheKey()) m_cropEditor->setImage(original);
    }
    // The HUD is updated after the opening and closing above, so it receives the editor that is
    // open now, or null.
    m_hud->setItem(item);
    m_hud->setCropEditor(m_cropEditor);
    m_hud->setVisible(bool(item));
    // A newly shown child lies above its older siblings, so without this an editor would cover the
    // HUD.
    m_hud->raise();
    placeOverlays();
    if (wasOpen != editorShown()) {
        // While the editor was open reportGeometry returned early, so the zoom still holds the
        // editor's geometry and needs the pane's own again.
        if (!editorShown()) reportGeometry();
        update();
        emit editorsChanged();
    }
}

// The selection is shared state, so it counts here just while this pane's own redact editor is
// open.
bool ImagePreviewPane::canDeleteRedaction() const {
    return m_redactEditor && RedactEditorState::shared().hasSelection();
}

QString ImagePreviewPane::deleteRedactionTitle() const {
    if (!canDeleteRedaction()) return {};
    const bool highlight = m_settings.effective().redact.mode == RedactMode::highlight;
    return RedactEditorState::shared().deleteSelectionTitle(highlight, m_model.item().get());
}

void ImagePreviewPane::deleteRedaction() {
    if (!canDeleteRedaction()) return;
    const bool highlight = m_settings.effective().redact.mode == RedactMode::highlight;
    RedactEditorState::shared().deleteSelection(highlight, m_model.item(), m_history);
}

// The editors cover the whole pane; the HUD sits centred on the bottom edge at its preferred size.
// In a pane 800 wide, a HUD 300 wide starts at x = 250. It has to run again when the HUD's size
// changes, not just the pane's.
void ImagePreviewPane::placeOverlays() {
    if (m_cropEditor) m_cropEditor->setGeometry(rect());
    if (m_redactEditor) m_redactEditor->setGeometry(rect());
    const QSize hud = m_hud->sizeHint();
    m_hud->setGeometry((width() - hud.width()) / 2, height() - hud.height(), hud.width(), hud.height());
}

ProcessParams ImagePreviewPane::storedSettings() const { return SettingsText(*m_defaults.settings()).load(); }

bool ImagePreviewPane::showsBeforeAfter() const {
    return m_defaults.read(previewShowsBeforeAfterKey);
}

// A value that is not finite becomes the middle. Without that test NaN would pass through clamp
// and, being unequal to itself, get past the comparison below. An unchanged split causes no
// repaint and no announcement.
void ImagePreviewPane::setSplit(double split) {
    split = std::isfinite(split) ? std::clamp(split, 0.0, 1.0) : 0.5;
    if (split == m_split) return;
    m_split = split;
    m_zoom.setSplit(showsBeforeAfter() ? m_split : 0.5);
    updateAccessibility();
    update();
}

// --- Triggers

void ImagePreviewPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The timer would otherwise keep asking a hidden pane to repaint; showEvent starts it again if
    // the render is still busy.
    m_animation.stop();
}

bool ImagePreviewPane::isAnimating() const { return m_animation.isActive(); }

void ImagePreviewPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Size and pixel ratio may have changed while the pane was hidden, so the reduced render's
    // size is worked out anew.
    updateReducedSide();
    updateBusyAnimation();
    // The first show passes on the item chosen so far, for which no itemChanged may follow. Later
    // shows skip this, as the signal has kept the pane up to date.
    if (m_started) return;
    m_started = true;
    m_zoom.setSplit(showsBeforeAfter() ? m_split : 0.5);
    selectionChanged();
}

void ImagePreviewPane::selectionChanged() {
    // Another item: the redact editor's selection belonged to the one before.
    if (m_hud->item() != m_model.item()) RedactEditorState::shared().setSelection(std::nullopt);
    // The HUD still holds the former item up to here, which the test above relies on;
    // updateEditors replaces it. The render state learns of the item first because updateEditors
    // looks there for the original.
    m_render->selectionChanged(m_model.item());
    updateEditors();
}

void ImagePreviewPane::rerender(std::optional<ProcessParams> settings) {
    m_render->rerender(m_model.item(), std::move(settings));
}

// Reached by each write of the settings key, also by an editor that commits while closing. Equal
// settings end here, so such a write causes no second render.
void ImagePreviewPane::settingsStored() {
    ProcessParams settings = storedSettings();
    if (settings == m_settings) return;
    // Stored before the editing flag is changed below, because that change calls updateEditors,
    // which reads m_settings.
    m_settings = settings;
    // Redaction switched off closes its editor.
    const bool redactEnabled = m_settings.effective().redact.enabled;
    if (m_redactEnabled && !redactEnabled) RedactEditorState::shared().setEditing(false);
    m_redactEnabled = redactEnabled;
    updateEditors();
    rerender(std::move(settings));
}

// The item being shown can differ from the model's item while a new one is loading, so an edit to
// either counts. The render itself is for the model's item.
void ImagePreviewPane::itemEdited(const ItemPtr& item) {
    if (!item) return;
    const auto& current = m_model.item();
    const auto& shown = m_render->shownItem();
    if ((current && current->id() == item->id()) || (shown && shown->id() == item->id())) rerender();
}

// An edited effect matters here if the effective settings use it, either as the effect or as the
// border.
void ImagePreviewPane::effectChanged(const std::string& effectID) {
    const ProcessParams effective = m_settings.effective();
    if ((effective.effects.effect.isSet() && effective.effects.effect.id == effectID) ||
        (effective.border.border.isSet() && effective.border.border.id == effectID))
        rerender();
}

void ImagePreviewPane::stateChanged() {
    if (editorShown()) updateEditors(); // the original picture may have arrived
    reportGeometry();
    updateAccessibility();
    update();
}

// With reduced motion the veil and ring are still painted but stand still. The update at the end
// draws the new state once, also when the timer has just stopped.
void ImagePreviewPane::updateBusyAnimation() {
    if (m_render->showBusy() && isVisible() && !m_state.reduceMotion())
        m_animation.start();
    else
        m_animation.stop();
    update();
}

// A hidden pane has nobody to watch a fade, so it jumps to the end value and shows the right state
// when it appears.
bool ImagePreviewPane::instantFades() const { return m_state.reduceMotion() || !isVisible(); }

// The labels give way while the line is dragged and come back on release; paintLabels reads the
// fade as its opacity.
void ImagePreviewPane::setDragging(bool dragging) {
    m_dragging = dragging;
    m_labelsFade.animateTo(dragging ? 0 : 1, 150ms, PreviewFade::Curve::easeOut, instantFades());
}

// The event is skipped when no assistive client is active.
void ImagePreviewPane::updateAccessibility() {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(this, QAccessible::ValueChanged);
    QAccessible::updateAccessibility(&event);
}

// --- Geometry

const QImage* ImagePreviewPane::gridImage(const Item& item) const {
    // A cache of one entry, keyed by the item's id. The returned pointer leads into it and holds
    // until another item's image replaces it.
    if (m_gridImage && m_gridImage->first == item.id()) return &m_gridImage->second;
    if (!item.gridImage()) return nullptr;
    try {
        // The conversion runs before emplace begins, so if it throws, the former entry stays. The
        // failure is not remembered: the next call tries again.
        m_gridImage.emplace(item.id(), toQImage(*item.gridImage()));
    } catch (const Error&) {
        return nullptr;
    }
    return &m_gridImage->second;
}

// What the after side draws: the finished render if it is current for this item, otherwise the
// best untouched picture, or null when there is none yet.
const QImage* ImagePreviewPane::baseImage(const Item& item) const {
    if (m_render->isRenderCurrent(item) && m_render->rendered()) return &*m_render->rendered();
    return beforeImage(item);
}

// The original is held for one item at a time, so its id is checked before it is used; the small
// grid image fills in meanwhile.
const QImage* ImagePreviewPane::beforeImage(const Item& item) const {
    if (m_render->originalItemID() == item.id() && m_render->original()) return &*m_render->original();
    return gridImage(item);
}

QSizeF ImagePreviewPane::imageSize(const Item& item) const {
    // A reduced stand-in shows at the size of the output it stands for.
    if (m_render->isRenderCurrent(item) && m_render->rendered() && m_render->renderedPixels())
        return QSizeF(double(m_render->renderedPixels()->width), double(m_render->renderedPixels()->height));
    const QImage* image = baseImage(item);
    return image ? QSizeF(image->size()) : QSizeF(0, 0);
}

// The zoom applies when it is more than 0.001 above the fit; otherwise the picture is fitted. If a
// picture 4000 pixels wide fits at 800 points, its fit scale is 0.2: a zoom of 0.5 shows it 2000
// points wide, a zoom of 0.2 or less at 800. The lower bound of 1 prevents dividing by a zero
// width.
QSizeF ImagePreviewPane::displayedSize(QSizeF pixels) const {
    const Size fitted = previewFittedSize({double(width()), double(height())}, {pixels.width(), pixels.height()});
    const auto& scale = m_zoom.scale();
    if (scale && *scale > fitted.width / std::max(pixels.width(), 1.0) + 0.001) return pixels * *scale;
    return {fitted.width, fitted.height};
}

// The pan shifts the centre, not the corner. In a pane of 800 × 600 with a pan of (50, 0), a
// picture shown at 400 × 300 has its centre at (450, 300) and its corner at (250, 150). Without an
// item the rectangle is empty.
QRectF ImagePreviewPane::imageRect() const {
    const auto& item = m_render->shownItem();
    if (!item) return {};
    const QSizeF size = displayedSize(imageSize(*item));
    const QPointF centre(width() / 2.0 + m_zoom.pan().width(), height() / 2.0 + m_zoom.pan().height());
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

// The view's size and frame are reported even with no item. Pixel size and fit scale go in before
// the content size, so that clampPan works with figures that belong together.
void ImagePreviewPane::reportGeometry() {
    if (editorShown()) return; // the editor reports its own
    const auto& item = m_render->shownItem();
    m_zoom.setViewSize(size());
    m_zoom.setViewFrame(QRectF(mapTo(window(), QPoint(0, 0)), QSizeF(size())));
    if (!item) return;
    const QSizeF pixels = imageSize(*item);
    m_zoom.setPixelSize(pixels);
    m_zoom.setFitScale(previewFitScale({double(width()), double(height())}, {pixels.width(), pixels.height()}));
    const QSizeF shown = displayedSize(pixels);
    if (shown != m_zoom.contentSize()) {
        m_zoom.setContentSize(shown);
        m_zoom.clampPan();
    }
}

void ImagePreviewPane::updateReducedSide() {
    // The quick render that comes before the exact one is made at the pane's size in pixels.
    const double side = std::max(width(), height()) * devicePixelRatioF();
    // A pane of 800 × 600 points at a pixel ratio of 2 asks for 1600, unless
    // previewOriginalMaxSide is lower.
    m_render->setReducedLongestSide(std::min<std::int64_t>(previewOriginalMaxSide, std::llround(side)));
}

void ImagePreviewPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateReducedSide();
    placeOverlays();
    reportGeometry();
}

// --- Input

void ImagePreviewPane::dragTo(QPointF position) {
    // Presses and moves both come here. Once a pan has begun it goes on until the release, even if
    // Space is let go first, so a drag cannot turn into moving the line halfway.
    if (m_zoom.spaceHeld() || m_panStart) {
        if (!m_panStart) {
            m_panStart = position;
            m_panApplied = QSizeF(0, 0);
        }
        // The distance is measured from the start, and the part not yet applied is passed on.
        // Pointer positions 10 and then 25 points right of the start give steps of 10 and 15.
        const QSizeF translation(position.x() - m_panStart->x(), position.y() - m_panStart->y());
        m_zoom.panBy(translation - m_panApplied);
        m_panApplied = translation;
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    const QRectF rect = imageRect();
    if (showsBeforeAfter()) {
        // Begun once per drag, so that later moves do not restart the fade of the labels.
        if (!m_dragging) setDragging(true);
        // The pointer's place is turned into a fraction of the displayed picture, not of the pane,
        // so the line follows the pointer at any zoom or pan.
        setSplit(splitFraction(position.x() - rect.left(), rect.width()));
    } else if (!m_peekingBefore) {
        m_peekingBefore = true;
    }
    update();
}

// A press beside the picture, with another button or without an item goes to the base class, which
// ignores it and so lets the parent have it.
void ImagePreviewPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_render->shownItem() ||
        !imageRect().contains(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The press acts without waiting for a move: the line jumps to the pointer, or the peek
    // begins.
    dragTo(event->position());
    event->accept();
}

void ImagePreviewPane::mouseMoveEvent(QMouseEvent* event) {
    // One of the three states has to be set, so a move with the button down counts only when its
    // press began on the picture.
    if (event->buttons() & Qt::LeftButton && (m_dragging || m_peekingBefore || m_panStart)) {
        dragTo(event->position());
        return;
    }
    updateCursor(event->position());
}

void ImagePreviewPane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (m_dragging) setDragging(false);
    m_peekingBefore = false;
    if (m_panStart) {
        // The pan start must be cleared before updateCursor runs, as that returns early while a
        // pan is under way.
        m_panStart.reset();
        setCursor(m_zoom.spaceHeld() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }
    updateCursor(event->position());
    update();
}

void ImagePreviewPane::updateCursor(QPointF position) {
    // During a pan, or with Space held, the hand cursor set elsewhere must stay.
    if (m_zoom.spaceHeld() || m_panStart) return;
    const bool overImage = m_render->shownItem() && imageRect().contains(position);
    setCursor(overImage && showsBeforeAfter() ? Qt::SplitHCursor : Qt::ArrowCursor);
}

bool ImagePreviewPane::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
        case Qt::EndNativeGesture:
            m_pinchBase.reset();
            return true;
        case Qt::ZoomNativeGesture:
            // The base is taken with the first zoom step, so a gesture works even if no begin
            // event came before it.
            if (!m_pinchBase) {
                m_pinchBase = m_zoom.scaleAtLeastFit();
                m_pinchMagnification = 1;
                m_pinchStart = gesture->position();
            }
            // The gesture reports changes, not totals, so they are multiplied up: two steps of 0.1
            // give 1.21, and a base scale of 0.5 becomes 0.605.
            m_pinchMagnification *= 1 + gesture->value();
            // The fixed point is given relative to the pane's centre, as the pan is. In a pane of
            // 800 × 600 a pinch at (500, 200) gives (100, −100).
            m_zoom.zoomTo(*m_pinchBase * m_pinchMagnification,
                          QPointF(m_pinchStart.x() - width() / 2.0, m_pinchStart.y() - height() / 2.0));
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

// --- Labels

QStringList ImagePreviewPane::beforeLabelSegments(const Item& item) const {
    // The format is read from the original file where one is recorded, otherwise from the
    // temporary one.
    const auto& url = item.volatileURL();
    const std::filesystem::path& file = url->originalURL() ? *url->originalURL() : url->tmpURL();
    // The size is unsigned but the formatter takes a signed number; the limit keeps the cast from
    // turning a huge value negative.
    const auto bytes = std::min<std::uint64_t>(item.fileSize(), std::numeric_limits<std::int64_t>::max());
    return {tr("Before"), text(imageFormatTitle(file)), text(binaryString(std::int64_t(bytes)))};
}

ImagePreviewPane::Label ImagePreviewPane::beforeLabel(const Item& item) const {
    Label label{beforeLabelSegments(item), false, {}};
    if (const auto pixels = item.pixelSize()) label.detail = text(pixelSizeText(*pixels));
    return label;
}

// The cases are tried in order: a peek shows the before label, then the busy form, then the
// finished render, and last a bare "After". Dimensions come from a current render, so those of an
// outdated one do not appear.
ImagePreviewPane::Label ImagePreviewPane::afterLabel(const Item& item) const {
    const bool current = m_render->isRenderCurrent(item);
    std::optional<PixelSize> dims;
    if (current && m_render->rendered()) dims = m_render->renderedPixels();
    const QString dimsText = dims ? text(pixelSizeText(*dims)) : QString();
    const bool split = showsBeforeAfter();
    if (!split && m_peekingBefore) return beforeLabel(item);
    // A render that is still current means something is there to update; without one the work is
    // described as new.
    if (m_render->showBusy()) return {{tr("After"), current ? tr("Updating…") : tr("Pluffing…")}, true, dimsText};
    if (current && m_render->renderedSize()) {
        const QString size = text(*m_render->renderedSize());
        if (split) {
            // The format the size was encoded in.
            const auto format = m_render->renderedFormat().value_or(m_settings.effective().compression.format);
            return {{tr("After"), text(std::string(title(format))), size}, false, dimsText};
        }
        // Without the split this label stands alone, so it drops "After" and gives the size with
        // its change. The change is left out when the byte count or its text is missing.
        QString single = size;
        if (const auto bytes = m_render->renderedBytes())
            if (const auto change = sizeChangeText(item.fileSize(), *bytes))
                single += QStringLiteral(" · ") + text(*change);
        // With both sizes known the detail reads input → output; otherwise just the output's
        // dimensions, which may be empty.
        QString detail = dimsText;
        if (const auto input = item.pixelSize(); input && dims)
            detail = text(pixelSizeText(*input)) + QStringLiteral(" → ") + dimsText;
        return {{single}, false, detail};
    }
    return {{tr("After")}, false, {}};
}

QSizeF ImagePreviewPane::labelSize(const Label& label) const {
    const QFontMetricsF metrics(labelFont(font()));
    double row = label.busy ? ringWidth : 0;
    for (int i = 0; i < label.segments.size(); ++i)
        row += (i ? separatorWidth : 0) + metrics.horizontalAdvance(label.segments[i]);
    const double detail = label.detail.isEmpty() ? 0 : metrics.horizontalAdvance(label.detail);
    const double lines = label.detail.isEmpty() ? metrics.height() : 6 + metrics.height() * 2 + 1 + 6;
    return {std::ceil(std::max(row, detail) + 2 * labelPadding), std::max(labelMinimumHeight, std::ceil(lines))};
}

double ImagePreviewPane::animationSeconds() const {
    // The count starts over daily. A day is exactly 96,000 turns of the 0.9 s ring and 54,000
    // sweeps of the 1.6 s veil, so neither jumps at that point.
    return double(QDateTime::currentMSecsSinceEpoch() % 86'400'000) / 1000.0;
}

// The move starts from the frames last painted. During a move those are the frames in between, so
// a second move carries on from there without a jump. With nothing painted yet, or with fades off,
// the labels go straight to their places.
void ImagePreviewPane::moveLabels(std::chrono::milliseconds duration, PreviewFade::Curve curve) {
    if (!m_drawnLabels.item || instantFades()) {
        m_labelMove.animateTo(1, 0ms, curve, true);
        return;
    }
    m_labelsFrom = m_drawnLabels;
    // Sets the value back to 0 at once; the next call then runs it up to 1.
    m_labelMove.animateTo(0, 0ms, curve, true);
    m_labelMove.animateTo(1, duration, curve, false);
}

// The label's frame eases from where it was drawn to its place; a label whose text changed on
// the way shows the old text fading into the new.
void ImagePreviewPane::paintLabel(QPainter& painter, const DrawnLabel& target, const std::optional<DrawnLabel>& from,
                                  double opacity, std::optional<DrawnLabel>& drawn) {
    const double t = m_labelMove.value();
    const bool moving = from && t < 1;
    const QRectF box = moving ? mixedRect(from->frame, target.frame, t) : target.frame;
    // Recorded even if the label turns out invisible, so that the before label has a frame to
    // start from when the split is switched on.
    drawn = DrawnLabel{target.label, box, target.alignLeft};
    if (!(opacity > 0)) return;
    const bool dark = m_state.isDark();
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    painter.fillPath(shape, dark ? QColor(38, 38, 40, 215) : QColor(246, 246, 246, 215));
    painter.fillPath(shape, QColor(255, 255, 255, dark ? 15 : 64));
    painter.restore();
    // Old and new content are both drawn in the moving box: at t = 0.25 the old at 75 % and the
    // new at 25 %. A changed alignment counts as well, since the same text would otherwise jump to
    // the other edge.
    if (moving && (from->label != target.label || from->alignLeft != target.alignLeft)) {
        paintLabelContent(painter, from->label, box, from->alignLeft, opacity * (1 - t));
        paintLabelContent(painter, target.label, box, target.alignLeft, opacity * t);
    } else {
        paintLabelContent(painter, target.label, box, target.alignLeft, opacity);
    }
}

void ImagePreviewPane::paintLabelContent(QPainter& painter, const Label& label, const QRectF& box, bool alignLeft,
                                         double opacity) const {
    if (!(opacity > 0)) return;
    const bool dark = m_state.isDark();
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(box, Qt::IntersectClip); // a frame on its way to a new size holds its text
    const QFont font = labelFont(this->font());
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const QColor primary = dark ? QColor(255, 255, 255, 235) : QColor(0, 0, 0, 220);
    const QColor secondary = dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 125);

    double rowWidth = label.busy ? ringWidth : 0;
    for (int i = 0; i < label.segments.size(); ++i)
        rowWidth += (i ? separatorWidth : 0) + metrics.horizontalAdvance(label.segments[i]);
    const double detailWidth = label.detail.isEmpty() ? 0 : metrics.horizontalAdvance(label.detail);
    const double inner = box.width() - 2 * labelPadding;
    const double lineHeight = metrics.height();
    // With a detail line the row starts 6 points from the top, matching the height from labelSize;
    // a single line is centred.
    const double rowTop = label.detail.isEmpty() ? box.top() + (box.height() - lineHeight) / 2 : box.top() + 6;
    // Right-aligned content puts the spare room in front. In a box 127 wide, a row of 87 leaves
    // 107 − 87 = 20, so it starts 30 points from the left edge.
    double x = box.left() + labelPadding + (alignLeft ? 0 : inner - rowWidth);

    if (label.busy) {
        // One turn every 0.9 s, from the wall clock, so the speed does not depend on the frame rate.
        const double angle = std::fmod(animationSeconds(), 0.9) / 0.9 * 360;
        // The inset of 0.75 is half the pen's width, so the stroke stays within the 8 points
        // reserved for the ring.
        const QRectF ring(x + 0.75, rowTop + (lineHeight - 8) / 2 + 0.75, 6.5, 6.5);
        painter.setPen(QPen(primary, 1.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus signs make the
        // ring turn clockwise. It covers 252 degrees and leaves the rest open.
        painter.drawArc(ring, int(-angle * 16), int(-0.7 * 360 * 16));
        x += ringWidth;
    }
    for (int i = 0; i < label.segments.size(); ++i) {
        if (i) {
            painter.fillRect(QRectF(x + 8, rowTop + (lineHeight - 8) / 2, 1, 8),
                             dark ? QColor(255, 255, 255, 72) : QColor(0, 0, 0, 72));
            x += separatorWidth;
        }
        painter.setPen(primary);
        const double w = metrics.horizontalAdvance(label.segments[i]);
        // The spare point keeps rounding of the measured width from cutting off the last glyph.
        painter.drawText(QRectF(x, rowTop, w + 1, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, label.segments[i]);
        x += w;
    }
    if (!label.detail.isEmpty()) {
        painter.setPen(secondary);
        const double dx = box.left() + labelPadding + (alignLeft ? 0 : inner - detailWidth);
        painter.drawText(QRectF(dx, rowTop + lineHeight + 1, detailWidth + 1, lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, label.detail);
    }
    painter.restore();
}

void ImagePreviewPane::paintLabels(QPainter& painter, const Item& item, const QRectF& rect) {
    const QRectF pane(QPointF(0, 0), QSizeF(size()));
    const QRectF visible = rect.intersected(pane);
    if (!(visible.width() > 0) || !(visible.height() > 0)) {
        // With the picture panned out of sight no label is drawn, and forgetting the frames makes
        // the labels appear in place later instead of sliding in from an old spot.
        m_drawnLabels = {};
        return;
    }
    const double opacity = m_labelsFade.value();
    const bool split = showsBeforeAfter();
    const Label after = afterLabel(item);
    const Label before = beforeLabel(item);
    const QSizeF afterSize = labelSize(after);
    const QSizeF beforeSize = labelSize(before);
    const double needed = splitLabelsNeededWidth(beforeSize.width(), afterSize.width(), split);
    // The former placement is an input too, empty on the first paint; a first placement therefore
    // does not count as a change below.
    const SplitLabelPlacement placement = splitLabelPlacement(m_labelPlacement, needed, visible.width(), pane.width());
    // A change must be acted on before this paint stores its own frames, because moveLabels starts
    // from those of the paint before.
    const bool placementChanged = m_labelPlacement && *m_labelPlacement != placement;
    m_labelPlacement = placement;
    // A move under way (the split turned on or off) already ends at the new place.
    if (placementChanged && !m_labelMove.isRunning()) moveLabels(200ms, PreviewFade::Curve::easeInOut);

    const QRectF r = placement == SplitLabelPlacement::onImage ? visible : pane;
    const QPointF origin(r.left() + 12, r.top() + 12);
    const DrawnLabel beforeTarget{before, QRectF(origin, beforeSize), true};
    // Placed from the right edge: in an area 800 wide starting at 0, a label of 100 begins at 800
    // − 12 − 100 = 688.
    DrawnLabel afterTarget{after, QRectF(QPointF(r.right() - 12 - afterSize.width(), origin.y()), afterSize), false};
    // Stacked labels share the left edge. In an area whose top is at 0, a before label 41 high
    // puts the after label at 12 + 41 + 6 = 59; with the split off it takes the top place itself.
    if (placement == SplitLabelPlacement::stacked) {
        afterTarget.frame.moveTopLeft(QPointF(origin.x(), origin.y() + (split ? beforeSize.height() + 6 : 0)));
        afterTarget.alignLeft = !split;
    }
    // A move continues only for the item it began with.
    const bool continuing = m_labelsFrom.item == item.id();
    DrawnLabels drawn{item.id(), {}, {}};
    // The before label fades with the split; while the split goes off it fades where it was.
    paintLabel(painter, beforeTarget, continuing ? m_labelsFrom.before : std::nullopt, opacity * m_splitFade.value(),
               drawn.before);
    paintLabel(painter, afterTarget, continuing ? m_labelsFrom.after : std::nullopt, opacity, drawn.after);
    // Stored last, as the starting point for the next moveLabels.
    m_drawnLabels = std::move(drawn);
}

// --- Drawing

QColor ImagePreviewPane::backdropColor() const {
    if (m_state.isDark()) return QColor::fromRgb(43, 43, 45);
    const QColor base = m_state.theme().editorBackgroundColor;
    auto over = [](double channel) { return channel * 0.93; }; // black at 7 % over the colour
    return QColor::fromRgbF(float(over(base.redF())), float(over(base.greenF())), float(over(base.blueF())));
}

// The lines are counted from the pane's corner, not the area's, so the part repainted behind the
// before side meets the grid around it without a break.
void ImagePreviewPane::paintBackdrop(QPainter& painter, const QRectF& area) const {
    painter.fillRect(area, backdropColor());
    // A grid of one-device-pixel lines every 20 points, in the text colour at 5 %.
    const double line = 1 / std::max(devicePixelRatioF(), 1.0);
    const QColor gridColor = m_state.isDark() ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 13);
    for (double x = 20; x < width(); x += 20)
        if (x + line > area.left() && x < area.right()) painter.fillRect(QRectF(x, area.top(), line, area.height()), gridColor);
    for (double y = 20; y < height(); y += 20)
        if (y + line > area.top() && y < area.bottom()) painter.fillRect(QRectF(area.left(), y, area.width(), line), gridColor);
}

// Each caller passes its own cache, so the before and after pictures do not push each other out
// during one paint.
void ImagePreviewPane::paintImage(QPainter& painter, const QImage& image, const QRectF& target, bool smooth,
                                  ScaledCache& cache) const {
    const double ratio = devicePixelRatioF();
    // The size in device pixels: 300 × 200 points at a ratio of 2 are 600 × 400. If either side
    // rounds to nothing there is nothing to draw.
    const QSize device(int(std::lround(target.width() * ratio)), int(std::lround(target.height() * ratio)));
    if (device.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    if (smooth && device.width() < image.width()) {
        // Shrinking: scale once per size with proper filtering, then draw pixel for pixel.
        if (cache.key != image.cacheKey() || cache.size != device) {
            // The cache key changes with the picture's data and the size with zoom or screen, so
            // either one renews the copy; repaints while dragging the line reuse it.
            cache = {image.cacheKey(), device, image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)};
            cache.image.setDevicePixelRatio(ratio);
        }
        painter.drawImage(target, cache.image);
    } else {
        painter.drawImage(target, image);
    }
    painter.restore();
}

void ImagePreviewPane::paintSplitLayer(QPainter& painter, const Item& item, const QRectF& rect) {
    // Turning the split on or off slides the before side between the line and its off place.
    const double shown = m_splitFade.value();
    const double w = rect.width(), h = rect.height();
    // The line's distance from the picture's left edge. With w = 400 and a split of 0.25 it is
    // 100; halfway through the fade, without a peek, 50; with the split off, 0, or 400 while
    // peeking.
    const double x = shown * m_split * w + (1 - shown) * (m_peekingBefore ? w : 0);
    if (x > 0) {
        // The before side: the backdrop, then the untouched picture fitted (letterboxed when the
        // output was turned or cropped), up to the line.
        painter.save();
        // Intersecting keeps the rounded corners that paintEvent has set as the clip.
        painter.setClipRect(QRectF(rect.left(), rect.top(), x, h), Qt::IntersectClip);
        // The whole after picture is already painted here, so the backdrop has to cover it where
        // the before picture leaves margins.
        paintBackdrop(painter, rect);
        if (const QImage* before = beforeImage(item)) {
            // Enlarged as well as shrunk: the picture is often smaller than the frame (a small
            // file, the thumbnail while the original loads, a zoom past its pixels).
            const Size fitted = previewScaledToFit({w, h}, {double(before->width()), double(before->height())});
            const QRectF target(rect.left() + (w - fitted.width) / 2, rect.top() + (h - fitted.height) / 2,
                                fitted.width, fitted.height);
            const auto& scale = m_zoom.scale();
            paintImage(painter, *before, target, !(scale && *scale >= 2), m_beforeCache);
        }
        painter.restore();
    }
    if (m_busyFade.value() > 0 && w - x > 0) {
        // A veil over the after side with a light band sweeping across every 1.6 s.
        const QRectF veil(rect.left() + x, rect.top(), w - x, h);
        painter.save();
        painter.setOpacity(painter.opacity() * m_busyFade.value());
        painter.setClipRect(veil, Qt::IntersectClip);
        painter.fillRect(rect, QColor(0, 0, 0, 71));
        const double p = std::fmod(animationSeconds(), 1.6) / 1.6;
        // The band is measured on the whole picture and cut by the clip, so moving the line does
        // not shift it. With w = 400 it is 200 wide and runs from −200 through 100 at half time to
        // 400, entering and leaving out of sight.
        const double band = w * 0.5;
        const double left = rect.left() + (w + band) * p - band;
        QLinearGradient gradient(left, 0, left + band, 0);
        gradient.setColorAt(0, QColor(255, 255, 255, 0));
        gradient.setColorAt(0.5, QColor(255, 255, 255, 36));
        gradient.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillRect(QRectF(left, rect.top(), band, h), gradient);
        painter.restore();
    }
    if (shown > 0) {
        painter.save();
        painter.setOpacity(painter.opacity() * shown);
        const SplitLineGeometry line = splitLineGeometry(x);
        painter.fillRect(QRectF(rect.left() + line.shadowLeft, rect.top(), 3, h), QColor(0, 0, 0, 26));
        painter.fillRect(QRectF(rect.left() + line.lineLeft, rect.top(), 1, h), Qt::white);
        const QRectF handle(rect.left() + line.handleLeft, rect.top() + h / 2 - 20, 12, 40);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 46));
        painter.drawRoundedRect(handle.adjusted(-1.5, -1.5, 1.5, 1.5), 7.5, 7.5);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(handle, 6, 6);
        painter.setBrush(QColor(0, 0, 0, 64));
        // Three short grip lines, 4 points apart around the handle's centre.
        for (int i = -1; i <= 1; ++i)
            painter.drawRoundedRect(QRectF(handle.center().x() - 3, handle.center().y() + i * 4 - 0.5, 6, 1), 0.5, 0.5);
        painter.restore();
        painter.restore();
    }
}

void ImagePreviewPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF pane(QPointF(0, 0), QSizeF(size()));
    paintBackdrop(painter, pane);
    if (editorShown()) return; // the editor draws over the backdrop
    const auto& item = m_render->shownItem();
    if (!item) {
        // The hint is for a list with items but none chosen; with an empty list the backdrop stays
        // bare.
        if (!m_model.items().empty() && !m_model.item()) {
            painter.setPen(m_state.isDark() ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 125));
            painter.drawText(pane, Qt::AlignCenter, tr("Select an image to preview it"));
        }
        return;
    }
    const QRectF rect = imageRect();
    const QImage* image = baseImage(*item);
    // Until some picture is available, the backdrop alone is shown.
    if (!image || rect.isEmpty()) return;

    const bool dark = m_state.isDark();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A soft shadow: black at 35 % (dark) or 18 %, 8 points wide, 3 down.
    const int alpha = dark ? 89 : 46;
    // Four translucent shapes, grown by 2, 4, 6 and 8 points, lie on top of one another, so the
    // shadow is darkest near the picture and thins outwards. Their alpha is 89 / 6 = 14 in the
    // dark appearance and 46 / 6 = 7 in the light one. The radius grows with the shape to keep the
    // corners parallel.
    for (int i = 1; i <= 4; ++i) {
        const double grow = i * 2.0;
        painter.setBrush(QColor(0, 0, 0, alpha / 6));
        painter.drawRoundedRect(rect.translated(0, 3).adjusted(-grow, -grow, grow, grow), 6 + grow, 6 + grow);
    }
    QPainterPath clip;
    clip.addRoundedRect(rect, 6, 6);
    // Set after the shadow, which has to reach outside the picture, and undone before the labels,
    // which may lie on the pane beside it.
    painter.setClipPath(clip, Qt::IntersectClip);
    const auto& scale = m_zoom.scale();
    // The after picture is drawn whole and the split layer then covers its left part. From a zoom
    // of 2 smoothing is off, so single pixels show as sharp squares.
    paintImage(painter, *image, rect, !(scale && *scale >= 2), m_afterCache);
    paintSplitLayer(painter, *item, rect);
    painter.restore();
    paintLabels(painter, *item, rect);
}

} // namespace pluff

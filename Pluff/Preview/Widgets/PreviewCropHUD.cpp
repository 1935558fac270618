/*
 * Shows a floating capsule of controls that swaps its buttons between an idle set, a crop set and
 * a redaction set. The set is not chosen by a stored flag: it is derived from whether the
 * highlighter is editing or a crop editor has been handed over. Clicks change the stored settings,
 * the item's hand edits or the shared zoom and redaction state, and those announce the change. The
 * announcements lead back to one refresh, which rebuilds the visible state from scratch. Opening
 * and closing the crop editor is only requested by signal, so the owner must answer by handing
 * over the editor or null.
 */
#include "Pluff/Preview/Widgets/PreviewCropHUD.h"

#include "Pluff/Inspector/InspectorReveal.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Preview/CropEditorGeometry.h"
#include "Pluff/Preview/RedactEditorState.h"
#include "Pluff/Preview/Widgets/CropEditor.h"
#include "Pluff/Preview/Widgets/HUDViews.h"
#include "Pluff/Preview/Widgets/ImagePreviewPane.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>

#include <cmath>

namespace pluff {

namespace {

// Room around the capsule: 16 points at the sides, 8 below, 6 above for its shadow.
constexpr int sidePadding = 16;
constexpr int bottomPadding = 8;
constexpr int topPadding = 6;
// The layout starts 6 points inside the capsule at the top and bottom, so a row 30 high fits it
// exactly: 6 + 30 + 6 = 42. Change the height and those margins together.
constexpr int capsuleHeight = 42;

// Plain text keeps a caption from being read as rich text. The horizontal alignment comes from the
// caller; vertical centring is added here.
QLabel* captionLabel(QWidget* parent, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The widgets of every mode are created once and stay in the row; changing mode only shows and
// hides them. The reveal may be null, in which case the shared one is used at the time of a
// request.
PreviewCropHUD::PreviewCropHUD(UserDefaults& defaults, PreviewZoom& zoom, RedactEditorState& redactEditor,
                               InspectorReveal* reveal, QWidget* parent)
    : QWidget(parent), m_defaults(defaults), m_zoom(zoom), m_redact(redactEditor), m_reveal(reveal) {
    setObjectName(QStringLiteral("pluff-preview-hud"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(sidePadding + 6, topPadding + 6, sidePadding + 6, bottomPadding + 6);
    m_row->setSpacing(2);
    // Ties the widget's size to the row's size hint, so hiding a mode's controls narrows the
    // capsule. Resizing from outside has no lasting effect.
    m_row->setSizeConstraint(QLayout::SetFixedSize);

    // Idle.
    m_zoomOut = new HUDGlyphButton("minus.magnifyingglass", tr("Zoom Out (Ctrl+-)"), this);
    connect(m_zoomOut, &QAbstractButton::clicked, &m_zoom, &PreviewZoom::zoomOut);
    m_zoomIn = new HUDGlyphButton("plus.magnifyingglass", tr("Zoom In (Ctrl++)"), this);
    connect(m_zoomIn, &QAbstractButton::clicked, &m_zoom, &PreviewZoom::zoomIn);
    m_beforeAfter = new HUDGlyphButton("rectangle.split.2x1", QString(), this);
    connect(m_beforeAfter, &QAbstractButton::clicked, this, &PreviewCropHUD::toggleBeforeAfter);
    m_divider = new QWidget(this);
    m_divider->setFixedSize(9, 18); // 4 + 1 + 4
    m_crop = new HUDGlyphButton("crop", tr("Crop and Straighten"), this);
    connect(m_crop, &QAbstractButton::clicked, this, &PreviewCropHUD::openCropEditor);
    m_rotate = new HUDRotateButton(this);
    connect(m_rotate, &HUDRotateButton::rotateRequested, this, &PreviewCropHUD::rotate);
    m_highlighter = new HUDGlyphButton("highlighter", tr("Highlighter"), this);
    connect(m_highlighter, &QAbstractButton::clicked, this, &PreviewCropHUD::openHighlighter);

    // Crop and redact.
    m_reset = new HUDGlyphButton("arrow.counterclockwise", tr("Reset"), this);
    // One button serves both editors, so the mode is read at the click and not when connecting.
    connect(m_reset, &QAbstractButton::clicked, this, [this] {
        if (mode() == Mode::redact) resetRedactions();
        else resetCrop();
    });
    m_size = captionLabel(this, Qt::AlignLeft);
    m_size->setContentsMargins(6, 0, 0, 0);
    m_size->setMaximumWidth(180);
    m_straighten = makeHUDStraightenSlider(this);
    // Edits only preview the tilt in the editor; the end of the edit commits it. A whole drag
    // therefore makes one commit and not one per movement.
    connect(m_straighten, &HUDSlider::valueEdited, this, &PreviewCropHUD::setTilt);
    connect(m_straighten, &HUDSlider::editingEnded, this, &PreviewCropHUD::commitTilt);
    m_angle = captionLabel(this, Qt::AlignRight);
    m_angle->setMinimumWidth(40 + 6);
    m_angle->setContentsMargins(0, 0, 6, 0);
    m_angle->setToolTip(tr("Drag outside the frame to straighten"));
    m_angle->setAccessibleName(tr("Angle"));
    m_width = makeHUDWidthSlider(this);
    // The new width is stored as the setting and also passed to the redaction state. Storing can
    // bring a refresh in the middle of a drag, which is why refresh() leaves a slider alone while
    // it is being edited.
    connect(m_width, &HUDSlider::valueEdited, this, [this](double value) {
        ProcessParams settings = storedSettings();
        settings.redact.strokeWidth = value;
        storeSettings(m_defaults, settings);
        m_redact.editWidth(value);
    });
    connect(m_width, &HUDSlider::editingEnded, this, &PreviewCropHUD::endWidthEdit);
    m_count = captionLabel(this, Qt::AlignLeft);
    m_count->setContentsMargins(6, 0, 6, 0);
    m_done = new HUDGlyphButton("checkmark", tr("Done"), this);
    connect(m_done, &QAbstractButton::clicked, this, &PreviewCropHUD::done);

    // The order here is the order on screen, left to right. Hidden widgets take no room in the
    // row.
    for (QWidget* w : std::initializer_list<QWidget*>{m_zoomOut, m_zoomIn, m_beforeAfter, m_divider, m_crop, m_rotate,
                                                      m_highlighter, m_reset, m_size, m_straighten, m_angle, m_width,
                                                      m_count, m_done})
        m_row->addWidget(w);

    // Return and Enter act as Done anywhere in the window while an editor is open.
    for (QShortcut** shortcut : {&m_return, &m_enter}) {
        *shortcut = new QShortcut(QKeySequence(shortcut == &m_return ? Qt::Key_Return : Qt::Key_Enter), this);
        (*shortcut)->setContext(Qt::WindowShortcut);
        connect(*shortcut, &QShortcut::activated, this, &PreviewCropHUD::done);
    }

    connect(&m_zoom, &PreviewZoom::changed, this, &PreviewCropHUD::refresh);
    connect(&m_defaults, &UserDefaults::changed, this, &PreviewCropHUD::refresh);
    connect(&m_redact, &RedactEditorState::editingChanged, this, &PreviewCropHUD::refresh);
    connect(&m_redact, &RedactEditorState::selectionChanged, this, &PreviewCropHUD::refresh);
    QPointer<PreviewCropHUD> self(this);
    // The queued call runs later on the application object's thread, when the capsule may be gone
    // or show another item. Both are therefore checked inside it and not when it is posted. The
    // captured pointer keeps the item alive until then.
    m_editsToken = Item::subscribeEditsChanged([self](const std::shared_ptr<Item>& item) {
        QMetaObject::invokeMethod(
            qApp, [self, item] { if (self && self->m_item == item) self->refresh(); }, Qt::QueuedConnection);
    });
    // Needed before the first show: it hides the controls of the other modes and sets the before
    // and after button's help, which was created empty.
    refresh();
}

// This subscription isn't a Qt connection, so it doesn't end with the object and has to be removed
// by its token.
PreviewCropHUD::~PreviewCropHUD() { Item::unsubscribeEditsChanged(m_editsToken); }

void PreviewCropHUD::setItem(std::shared_ptr<Item> item) {
    if (item == m_item) return;
    m_item = std::move(item);
    refresh();
}

// Null means that no crop editor is open. The previous editor is disconnected first, so its drafts
// can't refresh a capsule that now follows another one.
void PreviewCropHUD::setCropEditor(CropEditor* editor) {
    if (editor == m_editor) return;
    if (m_editor) disconnect(m_editor, nullptr, this, nullptr);
    m_editor = editor;
    if (m_editor) connect(m_editor, &CropEditor::draftsChanged, this, &PreviewCropHUD::refresh);
    refresh();
}

// Read afresh on each call, so callers never work on a stale copy. Code that writes settings back
// must start from this value and not from effective().
ProcessParams PreviewCropHUD::storedSettings() const { return loadStoredSettings(m_defaults); }

bool PreviewCropHUD::showsBeforeAfter() const {
    return m_defaults.read(previewShowsBeforeAfterKey);
}

// Redaction wins when both editors are present, as can happen for a moment while one replaces the
// other.
PreviewCropHUD::Mode PreviewCropHUD::mode() const {
    if (m_redact.editing()) return Mode::redact;
    if (m_editor) return Mode::crop;
    return Mode::idle;
}

// A tilt still being dragged comes before the item's own angle, so the caption and slider follow
// the drag before anything is committed. Without either the angle is 0.
double PreviewCropHUD::currentAngle() const {
    if (m_editor && m_editor->tilt()) return RotateParams::normalizedStraighten(*m_editor->tilt());
    if (!m_item) return 0;
    return RotateParams::normalizedStraighten(m_item->straightenAngle(storedSettings().effective().rotate));
}

QString PreviewCropHUD::angleText() const { return CropHUDTexts::angleText(currentAngle(), locale()); }

// The editor's draft frame is preferred, so the size follows a drag; without a draft the item's
// crop under the effective settings is used. Empty without an item.
QString PreviewCropHUD::sizeCaption() const {
    if (!m_item) return {};
    const ProcessParams settings = storedSettings().effective();
    std::optional<Rect> rect = m_editor ? m_editor->draft() : std::nullopt;
    if (!rect) rect = m_item->cropRect(settings);
    return CropHUDTexts::sizeCaption(m_item->pixelSize(), m_item->rotation(settings.rotate), currentAngle(),
                                     settings.crop, rect);
}

// Only an active crop that isn't free says "Reset to Smart"; an inactive or free one says plain
// "Reset".
QString PreviewCropHUD::resetHelp() const {
    const CropParams crop = storedSettings().effective().crop;
    return !crop.isActive() || crop.isFree() ? tr("Reset") : tr("Reset to Smart");
}

bool PreviewCropHUD::hasRedactionEdits() const {
    return m_item && (!m_item->redactions().empty() || !m_item->dismissedDetections().empty() ||
                      !m_item->detectionStyles().empty());
}

QColor PreviewCropHUD::accentColor() const { return palette().color(QPalette::Highlight); }

// The highlighter closes first, because mode() would otherwise keep reporting redaction over the
// crop editor. The inspector is sent to the crop section only if a crop is in effect.
void PreviewCropHUD::openCropEditor() {
    m_redact.setEditing(false);
    if (storedSettings().effective().crop.isActive())
        (m_reveal ? *m_reveal : InspectorReveal::shared())
            .request(InspectorRevealRequest::of(Section::crop));
    emit cropEditingRequested(true);
}

// Rotation is enabled in the settings before the turn, and the turn is computed with those changed
// settings. An unchanged result isn't stored, which avoids a needless announcement. A positive
// angle such as 90 is named "Rotate Right", a negative one "Rotate Left".
void PreviewCropHUD::rotate(int degrees) {
    const ProcessParams stored = storedSettings();
    const ProcessParams changed = CropEditorEdits::enablingRotate(stored);
    if (!(changed == stored)) storeSettings(m_defaults, changed);
    const std::string name = (degrees > 0 ? tr("Rotate Right") : tr("Rotate Left")).toStdString();
    if (m_item) m_item->editHandEdits(m_history, name, [&](Item& item) { item.rotate(degrees, changed.rotate); });
}

void PreviewCropHUD::openHighlighter() {
    ProcessParams settings = storedSettings();
    // erase() returns how many entries it removed, so the settings are stored only if the section
    // was bypassed. The second step works on the same copy and keeps this change.
    if (settings.bypassed.erase(sectionID(Section::redact))) storeSettings(m_defaults, settings);
    if (!settings.redact.enabled) {
        settings.redact.enabled = true;
        storeSettings(m_defaults, settings);
    }
    (m_reveal ? *m_reveal : InspectorReveal::shared())
        .request(InspectorRevealRequest::of(Section::redact));
    // The crop editor is asked to close before the highlighter opens, so the two don't overlap.
    emit cropEditingRequested(false);
    m_redact.setEditing(true);
}

void PreviewCropHUD::toggleBeforeAfter() {
    m_defaults.write(previewShowsBeforeAfterKey, !showsBeforeAfter());
}

void PreviewCropHUD::resetCrop() {
    if (!m_item) return;
    const RotateParams rotate = storedSettings().effective().rotate;
    // Both overrides are cleared inside one edit, so the frame and the angle go back together
    // under one name.
    m_item->editHandEdits(m_history, tr("Reset Crop").toStdString(), [&](Item& item) {
        item.setCropOverride(std::nullopt);
        item.setStraightenOverride(std::nullopt, rotate);
    });
}

void PreviewCropHUD::setTilt(double value) {
    if (!m_editor) return;
    // Snaps to level near zero: 0.4 becomes 0, while 0.5 is kept. This makes an exactly straight
    // image easy to hit.
    m_editor->setTilt(std::abs(value) < 0.5 ? 0.0 : RotateParams::normalizedStraighten(value));
}

void PreviewCropHUD::commitTilt() {
    // An edit can end without a tilt in progress; then there is nothing to commit.
    if (!m_editor || !m_editor->tilt()) return;
    m_editor->commitStraighten(*m_editor->tilt());
}

void PreviewCropHUD::resetRedactions() {
    // Without hand edits nothing is written, so no empty step reaches the history.
    if (!hasRedactionEdits()) return;
    m_redact.setHandEdits({}, {}, {}, 0, m_item, m_history);
    // The selection may name a mark that was just removed, so it is dropped too.
    m_redact.setSelection(std::nullopt);
}

void PreviewCropHUD::endWidthEdit() { m_redact.endWidthEdit(); }

void PreviewCropHUD::closeHighlighter() { m_redact.setEditing(false); }

// The highlighter is closed directly through its state, the crop editor only by request. Does
// nothing when idle.
void PreviewCropHUD::done() {
    switch (mode()) {
    case Mode::redact:
        closeHighlighter();
        break;
    case Mode::crop:
        emit cropEditingRequested(false);
        break;
    case Mode::idle:
        break;
    }
}

// Safe to call at any time and repeatedly, since it derives everything from the current state. A
// new control must be given its visibility here, or it shows in every mode.
void PreviewCropHUD::refresh() {
    const Mode current = mode();
    const ProcessParams settings = storedSettings();
    const ProcessParams effective = settings.effective();
    const bool idle = current == Mode::idle, crop = current == Mode::crop, redact = current == Mode::redact;
    for (QWidget* w : std::initializer_list<QWidget*>{m_zoomOut, m_zoomIn, m_beforeAfter, m_divider, m_crop, m_rotate,
                                                      m_highlighter})
        w->setVisible(idle);
    m_reset->setVisible(!idle);
    m_size->setVisible(crop);
    m_straighten->setVisible(crop);
    m_angle->setVisible(crop);
    m_width->setVisible(redact);
    m_count->setVisible(redact);
    m_done->setVisible(!idle);
    // Enabled window shortcuts would take Return and Enter from the rest of the window, so they
    // are live only while an editor is open.
    m_return->setEnabled(!idle);
    m_enter->setEnabled(!idle);

    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = secondaryTextColor(palette());
    if (idle) {
        const double scale = m_zoom.scaleAtLeastFit();
        // The tolerance absorbs rounding in the scale: with a fit of 0.25 the button stays off at
        // 0.2505 and comes on above 0.251.
        m_zoomOut->setEnabled(scale > m_zoom.fitScale() + 0.001);
        m_zoomIn->setEnabled(scale < 7.999);
        const bool split = showsBeforeAfter();
        m_beforeAfter->setHelp(split ? tr("Hide Before & After (\\)") : tr("Show Before & After (\\)"));
        m_beforeAfter->setTint(split ? std::optional(accentColor()) : std::nullopt);
        m_crop->setEnabled(bool(m_item));
        m_rotate->setEnabled(bool(m_item));
        m_highlighter->setEnabled(bool(m_item));
    } else if (crop) {
        m_reset->setHelp(resetHelp());
        // Looks only at overrides kept on the item; a draft or tilt not yet committed doesn't
        // enable the button.
        m_reset->setEnabled(m_item && (m_item->cropOverride() || m_item->straightenOverride()));
        const QString size = sizeCaption();
        // The label's left margin of 6 counts towards its maximum width, leaving 180 - 6 = 174 for
        // the text. The tooltip carries the full caption.
        m_size->setText(m_size->fontMetrics().elidedText(size, Qt::ElideMiddle, m_size->maximumWidth() - 6));
        m_size->setToolTip(size);
        QPalette sizePalette = m_size->palette();
        sizePalette.setColor(QPalette::WindowText, secondary);
        m_size->setPalette(sizePalette);
        const double angle = currentAngle();
        // Setting the value during a drag would pull the handle from under the pointer.
        if (!m_straighten->isEditing()) m_straighten->setValue(angle);
        m_angle->setText(angleText());
        m_angle->setAccessibleDescription(m_angle->text());
        QPalette anglePalette = m_angle->palette();
        anglePalette.setColor(QPalette::WindowText, angle != 0 ? primary : secondary);
        m_angle->setPalette(anglePalette);
    } else {
        m_reset->setHelp(tr("Reset to Detected"));
        m_reset->setEnabled(hasRedactionEdits());
        if (!m_width->isEditing()) m_width->setValue(settings.redact.strokeWidth);
        const int count = m_item ? int(m_item->redactRegions(settings).size()) : 0;
        m_count->setText(RedactEditorState::marksCountText(count, effective.redact.mode == RedactMode::highlight));
        QPalette countPalette = m_count->palette();
        countPalette.setColor(QPalette::WindowText, secondary);
        m_count->setPalette(countPalette);
    }
    m_done->setTint(primary);
    if (current != m_shownMode) {
        m_shownMode = current;
        adjustSize();
    }
    // The size must be final before sizeChanged() goes out, so that a listener placing the capsule
    // reads the new width.
    adjustSize();
    emit sizeChanged();
    update();
}

QSize PreviewCropHUD::sizeHint() const { return m_row->sizeHint(); }

// The captions hold colours copied from the palette, so they must be recomputed when it changes.
// refresh() sets palettes on child widgets only and so doesn't come back here.
void PreviewCropHUD::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();
}

void PreviewCropHUD::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The width follows the row while the height is fixed: a widget 300 wide gets a capsule 268
    // wide, starting at 16.
    const QRectF capsule(sidePadding, topPadding, width() - 2 * sidePadding, capsuleHeight);
    paintHUDCapsule(p, capsule, *this);
    if (m_divider->isVisible()) {
        const QRect d = m_divider->geometry();
        // For a divider 9 wide, QRect's centre lies 4 points from its left edge, so the line has 4
        // points free on either side.
        p.fillRect(QRectF(d.center().x(), d.top(), 1, d.height()), secondaryTextColor(palette()));
    }
}

} // namespace pluff

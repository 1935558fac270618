/*
 * Builds the bar with the activity ring, the export button and the popover the ring opens. Changes
 * in the model, the defaults, the estimates, the describe service and the export controller are
 * gathered into one refresh on a later event loop turn, which hands the ring a new snapshot,
 * updates the button and the description texts, and rebuilds the popover if it is open. The ring
 * animates from what it shows to the new snapshot by itself, while the popover reads its contents
 * anew through the bar at each rebuild. A press loads the settings at that moment and passes them
 * to ExportStart.
 */
#include "Pluff/App/Widgets/ExportBar.h"

#include "Pluff/App/Widgets/ToolbarStyles.h"
#include "Pluff/Estimates/ImageListSizeEstimator.h"
#include "Pluff/Export/FileManager.h"
#include "Pluff/ImageList/ImageListEstimates.h"
#include "Pluff/ImageList/ImageListRowValues.h"
#include "Pluff/ImageList/ImageListSettings.h"
#include "Pluff/ImageList/SaveImagesRules.h"
#include "Pluff/ImageList/Widgets/SaveConfettiWindow.h"
#include "Pluff/Interface/Sounds.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/Popovers.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace pluff {

namespace {

// The ring is painted in a square of 16 centred in the indicator's 20, which leaves 2 on each
// side.
constexpr double ringSize = 16;
constexpr double lineWidth = 5;

QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }

} // namespace

// Draws one moment of the ring as two layers over each other, the ring and the checkmark, whose
// opacities and scales come from the morph value. The caller supplies a frame already eased;
// nothing here depends on time. The painter is handed back in the state it came in.
void paintExportRing(QPainter& painter, const QRectF& frame, const ExportRingFrame& shown, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const ExportRingLayers layers = exportRingLayers(shown.morph);
    const QPointF centre = frame.center();
    // Scales what is drawn afterwards about the frame's centre. Without the two translations the
    // layer would also slide towards or away from the painter's origin as it grows or shrinks.
    auto scaled = [&](double scale) {
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
    };
    if (layers.ringOpacity > 0) {
        // The ring layer has its own save and restore so that its opacity and scale don't carry
        // over to the checkmark.
        painter.save();
        painter.setOpacity(layers.ringOpacity);
        // A negative scale would draw the layer turned through the centre, so it stops at zero.
        scaled(std::max(0.0, layers.ringScale));
        // A pen paints half its width on each side of the path. Drawing the circle 2.5 inside the
        // frame of 16 gives a diameter of 11, and the stroke's outer edge just touches the frame.
        const QRectF circle = frame.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
        QColor track = palette.color(QPalette::WindowText);
        track.setAlphaF(0.15);
        QPen pen(track, lineWidth, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        pen.setColor(accent(palette));
        painter.setPen(pen);
        // Qt angles run counter-clockwise from three o'clock in sixteenths of a degree.
        if (shown.ring.spinning) {
            // A fixed arc of 0.28 of the circle, about 101 degrees. The negative span runs
            // clockwise, and subtracting the spin angle turns the start clockwise too: 0 starts at
            // twelve o'clock, 90 at three.
            painter.drawArc(circle, int((90 - shown.spinAngle) * 16), int(-0.28 * 360 * 16));
        } else if (!shown.ring.complete && shown.fraction > 0) {
            // Starts at twelve o'clock and fills clockwise: a fraction of 0.25 gives a span of
            // -1440, a quarter turn. A complete ring, or one with nothing done, shows only its
            // track.
            painter.drawArc(circle, 90 * 16, int(-shown.fraction * 360 * 16));
        }
        painter.restore();
    }
    if (layers.checkOpacity > 0) {
        painter.setOpacity(layers.checkOpacity);
        scaled(std::max(0.0, layers.checkScale));
        // The symbol is made for the device's pixel ratio so that it stays sharp on a scaled
        // screen.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
        // The empty source rectangle stands for the whole pixmap.
        painter.drawPixmap(frame, symbolPixmap("checkmark.circle.fill", frame.size().toSize(), accent(palette), ratio),
                           QRectF());
    }
    painter.restore();
}

// MARK: Indicator

ActivityIndicator::ActivityIndicator(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("pluff-activity-indicator"));
    setFixedSize(20, 20);
    setCursor(Qt::ArrowCursor);
    // 360 and 0 are the same angle, so the endless loop has no visible jump where it starts again.
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(360.0);
    m_spin.setDuration(850);
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // This animation only gives the elapsed share of the time, from 0 to 1. shownFrame() applies
    // the easing and maps it between m_fractionFrom and m_fractionTo.
    m_fractionAnimation.setStartValue(0.0);
    m_fractionAnimation.setEndValue(1.0);
    m_fractionAnimation.setDuration(int(exportRingFractionSeconds * 1000));
    connect(&m_fractionAnimation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_morphAnimation.setStartValue(0.0);
    // The end value equals the duration, so the current value is the time passed in seconds, which
    // is what exportRingSpring() is given.
    m_morphAnimation.setEndValue(exportRingMorphSeconds);
    m_morphAnimation.setDuration(int(exportRingMorphSeconds * 1000));
    connect(&m_morphAnimation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // The empty snapshot may start the animations. Setting both starting values to their targets
    // and stopping the animations lets the indicator first appear at rest.
    setSnapshot({});
    m_fractionFrom = m_fractionTo;
    m_morphFrom = m_morphTo;
    m_fractionAnimation.stop();
    m_morphAnimation.stop();
}

// Worked out from the snapshot at each call and not stored, so follow() and shownFrame() can't
// disagree about the ring's state.
ExportRingValues ActivityIndicator::ringValues() const {
    return exportRingValues(m_snapshot.progress.completed, m_snapshot.progress.total, m_showsCheckmark,
                            m_snapshot.ringIsIndeterminate(), m_snapshot.status);
}

// The snapshot has to be stored before follow(), since ringValues() reads it from the member.
void ActivityIndicator::setSnapshot(const ActivitySnapshot& snapshot) {
    m_snapshot = snapshot;
    setToolTip(snapshot.helpText());
    setAccessibleName(snapshot.accessibilityLabel());
    follow(ringValues());
}

void ActivityIndicator::setShowsCompletionCheckmark(bool shows) {
    m_showsCheckmark = shows;
    follow(ringValues());
}

// Moves the animations towards new target values. A target that hasn't changed is left alone, so
// the frequent refreshes don't restart a movement under way.
void ActivityIndicator::follow(const ExportRingValues& ring) {
    if (ring.spinning && m_spin.state() != QAbstractAnimation::Running) m_spin.start();
    if (!ring.spinning && m_spin.state() == QAbstractAnimation::Running) m_spin.stop();
    // Taken before the targets change, so an interrupted movement goes on from what is on screen.
    // Halfway from 0.2 to 0.6 the ring shows 0.4; if the target then becomes 0.8, it moves from
    // 0.4 to 0.8 without a jump.
    const ExportRingFrame now = shownFrame();
    if (ring.fraction != m_fractionTo) {
        m_fractionFrom = now.fraction;
        m_fractionTo = ring.fraction;
        // start() does nothing on an animation that is running, so it is stopped first to begin
        // again from zero.
        m_fractionAnimation.stop();
        m_fractionAnimation.start();
    }
    // The morph goes both ways: to 1 for the checkmark, and back to 0 when a complete ring gets
    // new work.
    const double morph = ring.complete ? 1 : 0;
    if (morph != m_morphTo) {
        m_morphFrom = now.morph;
        m_morphTo = morph;
        m_morphAnimation.stop();
        m_morphAnimation.start();
    }
    update();
}

// Combines the stored start and target values with the animations' current values. An animation
// that isn't running counts as finished with a progress of 1, so the result is then exactly the
// target.
ExportRingFrame ActivityIndicator::shownFrame() const {
    ExportRingFrame frame;
    frame.ring = ringValues();
    const bool easing = m_fractionAnimation.state() == QAbstractAnimation::Running;
    const double progress = easing ? exportRingEaseInOut(m_fractionAnimation.currentValue().toDouble()) : 1;
    frame.fraction = m_fractionFrom + (m_fractionTo - m_fractionFrom) * progress;
    const bool morphing = m_morphAnimation.state() == QAbstractAnimation::Running;
    const double spring = morphing ? exportRingSpring(m_morphAnimation.currentValue().toDouble()) : 1;
    frame.morph = m_morphFrom + (m_morphTo - m_morphFrom) * spring;
    frame.spinAngle = isSpinning() ? m_spin.currentValue().toDouble() : 0.0;
    return frame;
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame((width() - ringSize) / 2, (height() - ringSize) / 2, ringSize, ringSize);
    paintExportRing(painter, frame, shownFrame(), palette());
    if (m_snapshot.showsFailureDot()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 149, 0));
        // The offsets of 2 cancel out: in the indicator's width of 20 the dot covers 13 to 20
        // across and 0 to 7 down, flush with the top right corner and over the ring.
        painter.drawEllipse(QRectF(width() - 7 + 2 - 2, -2 + 2, 7, 7));
    }
}

// MARK: Save button

SaveImagesButton::SaveImagesButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setObjectName(QStringLiteral("pluff-save-images-button"));
    // Qt sends hover events only to widgets with this attribute, and event() takes the pointer's
    // position from them.
    setAttribute(Qt::WA_Hover);
    setDefault(false);
    // An auto-default button in a dialog can be triggered by Return; this one must be pressed
    // itself.
    setAutoDefault(false);
    applyToolbarLargeControlSize(*this);
    QFont semibold = font();
    semibold.setWeight(QFont::DemiBold);
    setFont(semibold);
    // With a fixed policy the layout keeps to sizeHint() and doesn't stretch the button across the
    // bar.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyProminentButtonStyle(*this);
}

QSize SaveImagesButton::sizeHint() const { return {toolbarButtonWidth(*this), toolbarLargeControlHeight}; }

bool SaveImagesButton::event(QEvent* event) {
    // HoverEnter counts too, so a pointer that enters and presses without moving further has left
    // its position. The event still goes on to QPushButton, which needs it for its own hover look.
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverEnter)
        m_pointer = static_cast<QHoverEvent*>(event)->position();
    return QPushButton::event(event);
}

// MARK: Popover

namespace {

// A label whose font gets three quarters of `pointSize`: 12 becomes 9 points and 11 becomes 8.25,
// hence the fractional setter. A size of 0 keeps the widget's own. Secondary text takes its colour
// from a palette role, so it follows a change of palette.
QLabel* label(const QString& text, QWidget* parent, int pointSize = 0, QFont::Weight weight = QFont::Normal,
              bool secondary = false) {
    auto* result = new QLabel(text, parent);
    QFont font = result->font();
    if (pointSize > 0) font.setPointSizeF(pointSize * 0.75);
    font.setWeight(weight);
    result->setFont(font);
    if (secondary) result->setForegroundRole(QPalette::PlaceholderText);
    return result;
}

// A title with its counts and an optional button, above a progress bar. With an empty
// `buttonTitle` there is no button, `action` is dropped and `buttonOut` is not written, so a
// caller must initialise the pointer it passes. rebuild() adds rows to the block and relies on its
// layout being a QVBoxLayout.
QWidget* activityBlock(const QString& title, ProgressPair counts, const QString& buttonTitle,
                       std::function<void()> action, QWidget* parent, QWidget** buttonOut = nullptr) {
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->addWidget(label(title, block, 12, QFont::Medium));
    header->addStretch(1);
    header->addWidget(label(QObject::tr("%1 of %2").arg(counts.completed).arg(counts.total), block, 12,
                            QFont::Medium, true));
    if (!buttonTitle.isEmpty()) {
        auto* button = new QPushButton(buttonTitle, block);
        QObject::connect(button, &QPushButton::clicked, block, std::move(action));
        header->addWidget(button);
        if (buttonOut) *buttonOut = button;
    }
    column->addLayout(header);
    auto* bar = new QProgressBar(block);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    // A QProgressBar with the range 0 to 0 shows a busy animation, so a total of 0 becomes the
    // range 0 to 1 with nothing filled. The value is clamped because the bar ignores one outside
    // its range: 7 of 5 shows as full.
    bar->setRange(0, std::max(counts.total, 1));
    bar->setValue(std::clamp(counts.completed, 0, std::max(counts.total, 1)));
    column->addWidget(bar);
    return block;
}

// A failed description's row in `room` pixels: the name shortened in its middle and the reason at
// its end, each with an ellipsis, the name keeping at least half the room when the reason is long;
// the whole of both in their tooltips.
QHBoxLayout* failedDescriptionRow(const QString& name, const QString& reason, int room, QWidget* parent) {
    auto* row = new QHBoxLayout;
    constexpr int spacing = 4;
    row->setSpacing(spacing);
    QLabel* nameLabel = label(shownLine(name), parent, 11);
    QLabel* reasonLabel = label(shownLine(reason), parent, 11, QFont::Normal, true);
    const int nameWidth = nameLabel->fontMetrics().horizontalAdvance(name);
    const int reasonWidth = reasonLabel->fontMetrics().horizontalAdvance(reason);
    // The name gets what the reason leaves, but at least half the room and no more than its own
    // width. In a room of 280, a name of 200 beside a reason of 60 stays whole and the reason has
    // 76. Beside a reason of 150 the name is cut to 140 and the reason to 136.
    const int nameRoom = std::min(nameWidth, std::max(room / 2, room - spacing - reasonWidth));
    const struct {
        QLabel* shown;
        int width;
        Qt::TextElideMode mode;
        int room;
    } cuts[] = {{nameLabel, nameWidth, Qt::ElideMiddle, nameRoom},
                {reasonLabel, reasonWidth, Qt::ElideRight, room - spacing - nameRoom}};
    for (const auto& [shown, width, mode, cutRoom] : cuts) {
        // Read before the label's text is cut, as the tooltip needs the whole of it.
        const QString whole = shown->text();
        // Names and reasons are shown literally; otherwise a QLabel would render text that looks
        // like markup.
        shown->setTextFormat(Qt::PlainText);
        if (width > cutRoom) shown->setText(shown->fontMetrics().elidedText(whole, mode, std::max(0, cutRoom)));
        shown->setToolTip(shownToolTip(whole));
    }
    // The name as wide as its text; the reason takes the rest of the row, whatever its text.
    nameLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    reasonLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(nameLabel);
    row->addWidget(reasonLabel, 1);
    return row;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // A plain frame is drawn in its foreground colour, so the Mid role below sets the line's
    // colour.
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

ActivityPopover::ActivityPopover(ExportBar& bar) : QFrame(&bar, Qt::Popup), m_bar(bar) {
    setObjectName(QStringLiteral("pluff-activity-popover"));
    setFrameShape(QFrame::StyledPanel);
    // The fixed width lets rebuild() work out the room for its rows before the popover has been
    // shown.
    setFixedWidth(320);
    setAutoFillBackground(true);
    // Only the empty column is made here. rebuild() casts layout() to QVBoxLayout, so it must stay
    // one.
    new QVBoxLayout(this);
}

namespace {

// Empties a layout, nested rows included: their widgets go too (hidden at once, deleted later, as
// a button of theirs may be what asked for the rebuild).
void clearLayout(QLayout& layout) {
    // takeAt() hands over the layout item, which doesn't own its widget: the widget is a child of
    // the popover or of a block and has to be deleted separately.
    while (QLayoutItem* child = layout.takeAt(0)) {
        if (QWidget* widget = child->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // A nested row is its own layout item. It is emptied first, since deleting it below would
        // leave its widgets behind on the popover.
        if (QLayout* nested = child->layout()) clearLayout(*nested);
        delete child;
    }
}

} // namespace

// Throws away the contents and builds them again in a fixed order: estimates, descriptions,
// running exports, recent exports, and a closing row when nothing runs. It runs before each
// showing and at each refresh while the popover is open, so it may be called from a click on one
// of its own buttons.
void ActivityPopover::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    clearLayout(*column);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(12);

    const ActivitySnapshot& snapshot = m_bar.snapshot();
    ImageDescribeService& describe = m_bar.describe();
    const ExportController& exports = m_bar.model().exportController();
    const auto failed = describe.failedItems();
    const auto active = activeExports(exports);
    const auto recent = recentExportRows(exports);
    // True when no section will stand above the closing row, which then needs no divider.
    const bool idle = !snapshot.pluff && !snapshot.describe && active.empty() && failed.empty() && recent.empty();

    if (snapshot.pluff)
        column->addWidget(activityBlock(tr("Pluff"), *snapshot.pluff, tr("Stop"),
                                        [this] { m_bar.estimates().halt(); }, this));
    if (snapshot.describe || !failed.empty()) {
        // Failed descriptions keep this section in place after the work has ended; it then has no
        // Stop button, because the empty title leaves it out.
        auto* block = activityBlock(tr("Describe"), describeSectionCounts(snapshot.describe, describe.progressCounts()),
                                    snapshot.describe ? tr("Stop") : QString(),
                                    [this] { m_bar.describe().cancelAll(); }, this);
        if (!failed.empty()) {
            auto* rows = static_cast<QVBoxLayout*>(block->layout());
            const QMargins margins = column->contentsMargins();
            // The width inside the frame less the column's margins, at most 320 - 32 = 288. The
            // block's own margins are zero, so its rows have all of it.
            const int room = contentsRect().width() - margins.left() - margins.right();
            for (std::size_t i = 0; i < failed.size() && i < std::size_t(failedDescriptionRowLimit); ++i) {
                // Only the name is used from these values, so default parameters are enough.
                const ImageListRowValues values(*failed[i], ProcessParams(), 0);
                auto error = describe.lastError(*failed[i]);
                rows->addLayout(failedDescriptionRow(QString::fromStdString(values.name),
                                                     error ? QString::fromStdString(*error) : tr("Couldn't describe"),
                                                     room, block));
            }
            // Stands for the failures beyond the row limit; an empty text means no line is needed.
            const QString more = moreFailedDescriptionsText(int(failed.size()));
            if (!more.isEmpty()) rows->addWidget(label(more, block, 11, QFont::Normal, true));
            auto* retry = new QPushButton(tr("Retry Failed"), block);
            retry->setObjectName(QStringLiteral("pluff-retry-failed"));
            retry->setEnabled(describe.availability() == DescribeAvailabilityStatus::available && !describe.isBusy());
            connect(retry, &QPushButton::clicked, this, [this] {
                ImageDescribeService& service = m_bar.describe();
                // Collected again at the click, not captured from the rebuild, so that only items
                // which still count as failed are retried.
                std::vector<std::shared_ptr<Item>> failed;
                for (const auto& item : service.items())
                    if (service.status(*item) == ImageDescriptionStatus::failed) failed.push_back(item);
                service.retry(failed);
            });
            rows->addWidget(retry, 0, Qt::AlignLeft);
        }
        column->addWidget(block);
    }
    for (const auto& operation : active) {
        // The button holds the operation weakly: it doesn't keep a finished export alive, and a
        // click after the export is gone does nothing.
        std::weak_ptr<ExportOperation> weak = operation;
        column->addWidget(activityBlock(tr("Export"), {operation->completedItemCount(), operation->itemCount()},
                                        tr("Cancel"),
                                        [weak] {
                                            if (auto alive = weak.lock()) alive->cancel();
                                        },
                                        this));
    }
    if (!recent.empty()) {
        // The divider is needed only if one of the sections above was added.
        if (snapshot.pluff || snapshot.describe || !active.empty() || !failed.empty()) column->addWidget(divider(this));
        column->addWidget(label(tr("Recent Exports"), this, 11, QFont::DemiBold, true));
        for (const auto& operation : recent) {
            auto* row = new QHBoxLayout;
            auto* status = label(operation->statusText(), this, 11);
            if (operation->failedItemCount() > 0) {
                // A copy of the label's palette with only the text colour changed, to the orange
                // of the indicator's failure dot.
                QPalette orange = status->palette();
                orange.setColor(QPalette::WindowText, QColor(255, 149, 0));
                status->setPalette(orange);
            }
            row->addWidget(status, 1);
            if (operation->revealsInFinder() && operation->status() == ExportStatus::completed) {
                auto* reveal = new QPushButton(tr("Show in File Manager"), this);
                reveal->setFlat(true);
                reveal->setCursor(Qt::PointingHandCursor);
                reveal->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; }"));
                // Captured by value, so the button works without holding on to the operation.
                const auto destination = operation->destinationURL();
                connect(reveal, &QPushButton::clicked, this, [destination] { revealLocation(*desktopFileManager(), destination); });
                row->addWidget(reveal);
            }
            column->addLayout(row);
            // Why outputs were refused, where the encoder said so, listed like failed descriptions.
            const auto& reasons = operation->failureReasons();
            for (std::size_t i = 0; i < reasons.size() && i < std::size_t(failedDescriptionRowLimit); ++i) {
                auto* reason = label(QString::fromStdString(reasons[i]), this, 11, QFont::Normal, true);
                reason->setWordWrap(true);
                reason->setObjectName(QStringLiteral("pluff-export-failure-reason"));
                column->addWidget(reason);
            }
            if (const QString more = moreFailedDescriptionsText(int(reasons.size())); !more.isEmpty())
                column->addWidget(label(more, this, 11, QFont::Normal, true));
        }
    }
    // This row also appears under failed descriptions and recent exports; only running work leaves
    // it out.
    if (!snapshot.pluff && !snapshot.describe && active.empty()) {
        if (!idle) column->addWidget(divider(this));
        auto* row = new QHBoxLayout;
        row->addWidget(label(tr("Nothing running"), this, 13, QFont::Normal, true), 1);
        auto* processAll = new QPushButton(tr("Process All"), this);
        processAll->setObjectName(QStringLiteral("pluff-process-all"));
        processAll->setEnabled(!m_bar.model().items().empty());
        // The items and settings are read at the click, so a change made while the popover is open
        // counts.
        connect(processAll, &QPushButton::clicked, this,
                [this] { m_bar.estimates().estimateNow(m_bar.model().items(), m_bar.settings()); });
        row->addWidget(processAll);
        column->addLayout(row);
    }
    // Widgets added to a shown window appear only on the next turn; show them now so the size
    // fitted here counts them (rebuilt while open, the popover cut its wrapped texts to a line).
    if (isVisible())
        for (QWidget* child : findChildren<QWidget*>())
            if (!child->isWindow() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
    // The width is fixed, so only the height adapts to the new contents.
    adjustSize();
}

// MARK: Bar

ExportBar::ExportBar(Parts parts, QWidget* parent)
    : QWidget(parent), m_model(parts.model ? *parts.model : Model::shared()),
      m_defaults(parts.defaults ? *parts.defaults : UserDefaults::shared()),
      m_describe(parts.describe ? *parts.describe : ImageDescribeService::shared()) {
    setObjectName(QStringLiteral("pluff-export-bar"));
    // Estimates passed in are borrowed and must outlive the bar. Otherwise m_ownEstimates keeps
    // the shared estimator's estimates, and m_estimates points to them; the rest of the code uses
    // only m_estimates.
    if (parts.estimates) {
        m_estimates = parts.estimates;
    } else {
        m_ownEstimates = ImageListEstimates::of(ImageListSizeEstimator::shared());
        m_estimates = m_ownEstimates.get();
    }
    FilePanelHost* host = parts.panelHost;
    if (!host) {
        // window() is read once, here: a bar created without a parent is its own window and would
        // pass itself.
        m_ownHost = std::make_unique<WindowFilePanelHost>(window());
        host = m_ownHost.get();
    }
    m_panels = std::make_unique<FilePanels>(*host, m_model.settings(),
                                            parts.access ? *parts.access : FolderAccessStore::shared());
    // Built after the panels because it is given a reference to them.
    m_start = std::make_unique<ExportStart>(m_model, *m_panels, std::move(parts.startServices));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 11, 16, 11);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    m_indicator = new ActivityIndicator(this);
    row->addWidget(m_indicator);
    row->addStretch(1);
    m_save = new SaveImagesButton(tr("Export Images"), this);
    row->addWidget(m_save);
    // Below them, while an export waits for its descriptions: what it waits for, and its Stop.
    auto* describingRow = new QHBoxLayout;
    column->addLayout(describingRow);
    m_describing = new QLabel(this);
    m_describing->setObjectName(QStringLiteral("pluff-export-describing"));
    m_describing->setFont(textStyleFont(TextStyle::caption));
    m_describing->hide();
    describingRow->addWidget(m_describing, 1);
    m_stopDescribing = new QPushButton(tr("Stop"), this);
    m_stopDescribing->setObjectName(QStringLiteral("pluff-export-stop-describing"));
    m_stopDescribing->setToolTip(tr("Name the images without waiting for their descriptions"));
    m_stopDescribing->hide();
    describingRow->addWidget(m_stopDescribing);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("pluff-export-description-notice"));
    m_notice->setFont(textStyleFont(TextStyle::caption));
    m_notice->setWordWrap(true);
    m_notice->hide();
    column->addWidget(m_notice);
    m_popover = new ActivityPopover(*this);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    connect(m_indicator, &QAbstractButton::clicked, this, &ExportBar::togglePopover);
    connect(m_save, &QPushButton::clicked, this, &ExportBar::press);
    // Reaches each active export that is waiting for descriptions, although the label beside the
    // button names only one.
    connect(m_stopDescribing, &QPushButton::clicked, this, [this] {
        for (const auto& operation : activeExports(m_model.exportController()))
            if (operation->isDescribing()) operation->skipDescriptions();
    });
    // The signals below all lead to scheduleRefresh(), never straight to refresh(), so a burst of
    // them costs one update.
    connect(&m_model, &Model::itemsChanged, this, &ExportBar::scheduleRefresh);
    connect(&m_defaults, &UserDefaults::changed, this, &ExportBar::scheduleRefresh);
    connect(m_estimates, &ImageListEstimates::changed, this, &ExportBar::scheduleRefresh);
    connect(&m_describe, &ImageDescribeService::changed, this, &ExportBar::scheduleRefresh);
    ExportController& controller = m_model.exportController();
    connect(&controller, &ExportController::changed, this, &ExportBar::scheduleRefresh);
    std::function<bool()> reduceMotion =
        parts.reduceMotion ? std::move(parts.reduceMotion) : std::function<bool()>([] {
            return PluffState::shared().reduceMotion();
        });
    // The emitter gets functions instead of values: the press point, the confetti setting and
    // reduced motion are looked up when it asks, not fixed at construction.
    m_confetti = new SaveConfettiEmitter(
        *m_save, controller.celebrationBurstID(), [this] { return m_save->clickLocation(); },
        [this, reduceMotion] { return m_defaults.read(confettiEnabledKey) && !reduceMotion(); },
        parts.confetti);
    // The emitter reads the press point first; it is cleared on a later turn.
    connect(&controller, &ExportController::celebrationBurstIDChanged, this, [this](int id) {
        m_confetti->update(id);
        QTimer::singleShot(0, this, [this] { m_save->clearClickLocation(); });
    });
    // Sets the button, the ring and the texts at once, without waiting for a first signal.
    refresh();
}

// Defined here, where the types the bar owns through pointers are complete.
ExportBar::~ExportBar() = default;

void ExportBar::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The divider along the top edge.
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    // The line is a faint tint of the text colour, a little stronger on a dark palette.
    line.setAlphaF(isDarkPalette(palette()) ? 0.2 : 0.12);
    painter.fillRect(QRect(0, 0, width(), 1), line);
}

// Loaded from the stored settings at each call, so a press doesn't use older values while a
// refresh is still pending.
ProcessParams ExportBar::settings() const { return SettingsText(m_model.settings()).load(); }

bool ExportBar::canExport() const {
    return saveImagesButtonEnabled(m_model.items(), settings(), m_defaults.read(autoEstimateCompressedSizeKey),
                                   *m_estimates);
}

// Joins the changes of one event loop turn into a single refresh: the first call sets the flag and
// the timer, and further calls return until the timer fires. The timer has the bar as its context,
// so nothing runs once the bar is destroyed.
void ExportBar::scheduleRefresh() {
    if (m_refreshScheduled) return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh(), so a change signalled during the refresh schedules another
        // instead of being lost.
        m_refreshScheduled = false;
        refresh();
    });
}

void ExportBar::refresh() {
    const ProcessParams current = settings();
    const auto& items = m_model.items();
    m_indicator->setSnapshot(
        activitySnapshot(activityInputs(items, current, *m_estimates, m_describe, m_model.exportController())));
    m_save->setEnabled(canExport());
    showExportDescriptions();
    // A hidden popover may fall behind, since togglePopover() rebuilds it before showing it.
    if (m_popover->isVisible()) m_popover->rebuild();
}

// Updates the two lines under the button: the progress of an export waiting for descriptions, with
// its Stop, and the newest export's notice. If several exports are waiting, the last one in the
// list is shown.
void ExportBar::showExportDescriptions() {
    const ExportController& exports = m_model.exportController();
    std::shared_ptr<ExportOperation> describing;
    for (const auto& operation : activeExports(exports))
        if (operation->isDescribing()) describing = operation;
    if (describing) {
        m_describing->setText(
            tr("Describing %1 of %2…").arg(describing->describedItemCount()).arg(describing->itemCount()));
    }
    m_describing->setVisible(describing != nullptr);
    m_stopDescribing->setVisible(describing != nullptr);
    // What the newest export has to say about its descriptions, until another starts.
    const auto& running = exports.exportOperations();
    const auto& recent = exports.recentExports();
    // A running export takes precedence over a finished one. This relies on running exports being
    // listed oldest first and recent ones newest first. With neither, the pointer is null and the
    // notice stays empty and hidden.
    const std::shared_ptr<ExportOperation> newest =
        !running.empty() ? running.back() : !recent.empty() ? recent.front() : nullptr;
    const QString notice = newest ? newest->descriptionNotice() : QString();
    m_notice->setText(notice);
    m_notice->setVisible(!notice.isEmpty());
}

void ExportBar::togglePopover() {
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    // Rebuilt while still hidden, so that the popover already has its contents and fitted size
    // when it is placed.
    m_popover->rebuild();
    showPopover(*m_popover, *m_indicator, PopoverAlignment::leading);
}

void ExportBar::press() {
    // Recorded before the export starts, because the confetti takes its origin from this press
    // when the controller announces a celebration.
    m_save->rememberPress();
    // The model's settings are passed only if they hold the sound key themselves; otherwise the
    // call gets null.
    playSound(Sound::exportButton, m_model.settings().contains(interfaceSoundsEnabledKey.name) ? &m_model.settings() : nullptr);
    const ProcessParams current = settings();
    // The same loaded settings decide between one image and the whole list and go into the export,
    // so both steps agree. The branch takes front(), so savesSingleItem() must be false for an
    // empty list.
    if (savesSingleItem(current, m_model.items().size())) {
        // The one image of the list, whether or not it is selected.
        m_start->exportItem(m_model.items().front(), current);
    } else {
        m_start->exportAllItems(current);
    }
}

} // namespace pluff

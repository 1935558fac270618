/*
 * Draws the drop zones and the notice capsules that lie over the image list column. Both widgets
 * keep little state of their own: a signal from the drag session, the model or a notice calls
 * refresh(), which reads those objects afresh, so they must outlive the widgets. For the zones,
 * refresh() starts a timed fade whose ticks repaint; for the notices it sets texts and visibility,
 * then places the stack. Clicks go the other way, straight to the notice objects, and the toasts
 * change only when a changed signal comes back.
 */
#include "Pluff/ImageList/Widgets/DropOverlay.h"

#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Model/DragSession.h"
#include "Pluff/Model/ImportController.h"
#include "Pluff/Model/ReplaceNotice.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pluff {

namespace {

constexpr double fadeSeconds = 0.15;

// The body font at a fixed pixel size; a fraction is cut off, so 12.5 would give 12.
QFont sized(double pixels, QFont::Weight weight) {
    QFont font = textStyleFont(TextStyle::body);
    font.setPixelSize(int(pixels));
    font.setWeight(weight);
    return font;
}

} // namespace

QString dropZoneTitle(DropZone zone) {
    return zone == DropZone::replace ? QString::fromStdString(replaceImagesActionName())
                                     : QCoreApplication::translate("DropZone", "Add Images");
}

double dropZoneFillOpacity(bool dark, bool hovered) {
    if (dark) return hovered ? 0.11 : 0.05;
    return hovered ? 0.14 : 0.06;
}

// MARK: - Zones

DragOverlayContainer::DragOverlayContainer(DragSession& session, Model& model, QWidget* parent)
    : QWidget(parent), m_session(session), m_model(model) {
    setObjectName(QStringLiteral("pluff-drop-zones"));
    // The widget is not hidden when its zones are, it just paints nothing, so without this it
    // would take the clicks meant for the list below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_fadeClock.start();
    m_animation.setInterval(16);
    connect(&m_animation, &QTimer::timeout, this, [this] {
        // The share of the fade that has passed, from the clock and not from a count of ticks, so
        // late or dropped timer ticks do not lengthen it.
        const double t = std::min(1.0, m_fadeClock.elapsed() / 1000.0 / fadeSeconds);
        const double target = m_shown ? 1 : 0;
        // Eases out, fast at first and slow at the end: 75 ms into a fade from 0 to 1, t is 0.5
        // and the opacity 1 − 0.5 × 0.5 = 0.75.
        m_opacity = m_fadeFrom + (target - m_fadeFrom) * (1 - (1 - t) * (1 - t));
        // At t = 1 the opacity has reached its target, so the timer can rest until refresh()
        // starts it again.
        if (t >= 1) m_animation.stop();
        update();
    });
    connect(&session, &DragSession::changed, this, &DragOverlayContainer::refresh);
    connect(&model, &Model::itemsChanged, this, &DragOverlayContainer::refresh);
    refresh();
}

void DragOverlayContainer::refresh() {
    const bool shown =
        m_session.isTargeted() && m_session.target() == DropTarget::sidebar && !m_model.items().empty();
    // Only showing or hiding restarts the fade; when the pointer merely moves to the other zone,
    // the update below repaints at the present opacity.
    if (shown != m_shown) {
        m_shown = shown;
        // Starts from the opacity reached so far, so a drag that leaves and returns in the middle
        // of a fade turns round without a jump.
        m_fadeFrom = m_opacity;
        m_fadeClock.restart();
        m_animation.start();
    }
    update();
}

// For a height of 300 the upper zone runs from 8 to 97 (300 / 3 − 11 = 89 high) and the lower from
// 103 to 292; the middle of the gap is 100, a third of the height. Sizes stop at zero, so a tiny
// widget gives empty rectangles and not negative ones.
QRectF DragOverlayContainer::zoneRect(DropZone zone) const {
    const double h = height();
    const double replaceHeight = std::max(0.0, h / 3 - 11);
    const QRectF replace(8, 8, std::max(0, width() - 16), replaceHeight);
    if (zone == DropZone::replace) return replace;
    return QRectF(8, replace.bottom() + 6, replace.width(), std::max(0.0, h - 8 - (replace.bottom() + 6)));
}

void DragOverlayContainer::paintEvent(QPaintEvent*) {
    if (m_opacity <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const bool dark = isDarkPalette(palette());
    const QColor text = palette().color(QPalette::WindowText);
    for (const DropZone zone : {DropZone::replace, DropZone::add}) {
        const bool hovered = m_session.sidebarZone() == zone;
        const QRectF rect = zoneRect(zone);
        QPainterPath path;
        path.addRoundedRect(rect, 12, 12);
        QColor fill = text;
        fill.setAlphaF(dropZoneFillOpacity(dark, hovered));
        painter.fillPath(path, fill);

        const QColor ink = hovered ? text : secondaryTextColor(palette());
        const QFont font = sized(13, QFont::Medium);
        const QFontMetricsF metrics(font);
        // An 18-point symbol, a gap of 6 and one line of text, centred as a block; the title is
        // therefore drawn at top + 24.
        const double labelHeight = 18 + 6 + metrics.height();
        const double top = rect.center().y() - labelHeight / 2;
        const QPixmap symbol = symbolPixmap(zone == DropZone::add ? "plus" : "arrow.triangle.2.circlepath", QSize(18, 18),
                                            ink, devicePixelRatioF());
        painter.drawPixmap(QPointF(rect.center().x() - 9, top), symbol);
        QFont titleFont = font;
        const QString title = dropZoneTitle(zone);
        const double available = rect.width() - 32;
        // A title too wide at 13 pixels is tried at 11, and only what still does not fit is
        // elided. The line keeps the height measured at 13, so the title stays centred in the same
        // place.
        if (metrics.horizontalAdvance(title) > available) titleFont.setPixelSize(11);
        painter.setFont(titleFont);
        painter.setPen(ink);
        painter.drawText(QRectF(rect.left() + 16, top + 24, available, metrics.height()), Qt::AlignCenter,
                         QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, available));
    }
}

// MARK: - Notices

void NoticeCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The insets leave room for the shadow, which reaches 3 to the sides, 1 above and 5 below the
    // capsule; painting is clipped to the widget, so smaller insets would cut it off.
    const QRectF capsule = QRectF(rect()).adjusted(4, 2, -4, -6);
    // A soft shadow 2 points down, then the translucent material.
    for (int i = 3; i >= 1; --i) {
        QPainterPath shadow;
        // The radius grows with the outline, so each layer keeps fully round ends: around a
        // capsule 30 high, the layer for i = 3 is 36 high with a radius of 18. Where the layers
        // overlap near the edge, the shadow is darker.
        shadow.addRoundedRect(capsule.adjusted(-i, -i + 2, i, i + 2), capsule.height() / 2 + i, capsule.height() / 2 + i);
        painter.fillPath(shadow, QColor(0, 0, 0, 10));
    }
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.94);
    painter.fillPath(path, material);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.08);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(path);
}

// Counts on release and only inside the widget, so sliding off before letting go cancels the
// click.
void NoticeCapsule::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

// Builds both capsules once; afterwards refresh() only changes their texts, visibility and place.
// The call at the end needs all the labels to exist, and shows a notice that was already set.
NoticeToasts::NoticeToasts(ReplaceNotice& replace, ImportFailureNotice& failure, QWidget* column)
    : QWidget(column), m_replaceNotice(replace), m_failureNotice(failure) {
    setObjectName(QStringLiteral("pluff-notice-toasts"));
    setAttribute(Qt::WA_NoSystemBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 0, 12, 14);
    // No spacing is needed: the capsules' own insets, 6 below one and 2 above the next, leave 8
    // between the drawn shapes.
    stack->setSpacing(0);
    const QFont font = sized(12, QFont::Normal);

    m_failure = new NoticeCapsule(this);
    m_failure->setObjectName(QStringLiteral("pluff-import-failure-toast"));
    m_failure->setToolTip(ImportFailureNotice::helpText());
    m_failure->setCursor(Qt::PointingHandCursor);
    auto* failureRow = new QHBoxLayout(m_failure);
    // The bottom margin is 4 larger because the capsule is drawn 2 below the widget's top and 6
    // above its bottom; the content gets 7 on both sides.
    failureRow->setContentsMargins(18, 9, 18, 13);
    failureRow->setSpacing(6);
    auto* mark = new QLabel(m_failure);
    mark->setPixmap(symbolPixmap("exclamationmark.circle.fill", QSize(14, 14), QColor(255, 149, 0), devicePixelRatioF()));
    failureRow->addWidget(mark);
    m_failureText = new QLabel(m_failure);
    m_failureText->setFont(font);
    m_failureText->setTextFormat(Qt::PlainText);
    // Which files: under the count, in a smaller line.
    m_failureNames = new QLabel(m_failure);
    m_failureNames->setObjectName(QStringLiteral("pluff-import-failure-names"));
    m_failureNames->setFont(sized(11, QFont::Normal));
    // Otherwise QLabel guesses the format, and a file name that looks like markup would be shown
    // as rich text.
    m_failureNames->setTextFormat(Qt::PlainText);
    // Why, when the folder of the working copies had no room.
    m_failureReason = new QLabel(m_failure);
    m_failureReason->setObjectName(QStringLiteral("pluff-import-failure-reason"));
    m_failureReason->setFont(sized(11, QFont::Normal));
    m_failureReason->setTextFormat(Qt::PlainText);
    auto* failureLines = new QVBoxLayout;
    failureLines->setSpacing(1);
    failureLines->addWidget(m_failureText);
    failureLines->addWidget(m_failureReason);
    failureLines->addWidget(m_failureNames);
    failureRow->addLayout(failureLines);
    connect(m_failure, &NoticeCapsule::clicked, &failure, &ImportFailureNotice::dismiss);
    stack->addWidget(m_failure, 0, Qt::AlignHCenter);

    m_replace = new NoticeCapsule(this);
    m_replace->setObjectName(QStringLiteral("pluff-replace-toast"));
    auto* replaceRow = new QHBoxLayout(m_replace);
    replaceRow->setContentsMargins(18, 9, 18, 13);
    replaceRow->setSpacing(8);
    m_replaceText = new QLabel(m_replace);
    m_replaceText->setFont(font);
    replaceRow->addWidget(m_replaceText);
    auto* dot = new QLabel(QStringLiteral("\u00B7"), m_replace);
    dot->setFont(font);
    QPalette tertiary = dot->palette();
    tertiary.setColor(QPalette::WindowText, tertiaryTextColor(palette()));
    dot->setPalette(tertiary);
    replaceRow->addWidget(dot);
    m_undo = new QPushButton(QCoreApplication::translate("ReplaceNotice", "Undo"), m_replace);
    m_undo->setFlat(true);
    m_undo->setCursor(Qt::PointingHandCursor);
    m_undo->setFont(sized(12, QFont::DemiBold));
    m_undo->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(highlight); }"));
    // Only the button acts here; unlike the failure capsule, the replace capsule has no connection
    // for a click elsewhere on it.
    connect(m_undo, &QPushButton::clicked, &replace, &ReplaceNotice::undo);
    replaceRow->addWidget(m_undo);
    stack->addWidget(m_replace, 0, Qt::AlignHCenter);

    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    m_failureText->setPalette(secondary);
    m_failureNames->setPalette(secondary);
    m_failureReason->setPalette(secondary);
    m_replaceText->setPalette(secondary);

    connect(&replace, &ReplaceNotice::changed, this, &NoticeToasts::refresh);
    connect(&failure, &ImportFailureNotice::changed, this, &NoticeToasts::refresh);
    // A child is not told when its parent is resized, so the column's events are watched in
    // eventFilter().
    column->installEventFilter(this);
    refresh();
}

// Brings both toasts in line with their notices. An empty count hides a capsule and leaves its old
// text in place, as it is set anew before the next showing.
void NoticeToasts::refresh() {
    const auto& replaced = m_replaceNotice.replacedCount();
    const auto& failed = m_failureNotice.failedCount();
    if (replaced) m_replaceText->setText(ReplaceNotice::message(*replaced));
    if (failed) {
        // One name a line; a long one (or a long folder that had no room) is shortened in its
        // middle, so that its end stays readable. The toast is at most as wide as the list column,
        // less its margins, mark and padding.
        const int column = parentWidget() ? parentWidget()->width() : 480;
        // Takes off the stack's margins (12 + 12), the row's (18 + 18) and the mark with its gap
        // (14 + 6): a column of 300 leaves 220. The floor of 80 keeps something readable in a very
        // narrow column.
        const int room = std::max(80, column - 24 - 36 - 20);
        const auto& noRoomIn = m_failureNotice.noRoomIn();
        m_failureText->setText(ImportFailureNotice::message(*failed));
        // Where room ran out, that is the reason, not a damaged or unfinished file: said on a line
        // of its own.
        m_failureReason->setVisible(noRoomIn.has_value());
        if (noRoomIn) {
            // The folder is shortened in its middle: its start and its last names stay.
            const QFontMetrics metrics = m_failureReason->fontMetrics();
            // The width of the sentence without a folder, so that only the folder is shortened and
            // the words stay whole: with 220 of room and 130 for the words, the folder gets 90.
            const int words = metrics.horizontalAdvance(ImportFailureNotice::noRoomText({}));
            const QString folder = metrics.elidedText(QString::fromStdString(noRoomIn->string()), Qt::ElideMiddle,
                                                      std::max(40, room - words));
            m_failureReason->setText(ImportFailureNotice::noRoomText(folder.toStdString()));
        }
        // Set both ways, since an earlier failure may have left the other tooltip.
        m_failure->setToolTip(noRoomIn ? ImportFailureNotice::message(*failed, noRoomIn) : ImportFailureNotice::helpText());
        const QString names = ImportFailureNotice::namesText(m_failureNotice.failedNames(), *failed);
        QStringList lines = ImportFailureNotice::nameLines(m_failureNotice.failedNames(), *failed);
        // Shortened line by line before joining, so that each name keeps its own end.
        for (QString& line : lines) line = m_failureNames->fontMetrics().elidedText(shownLine(line), Qt::ElideMiddle, room);
        m_failureNames->setText(lines.join(QLatin1Char('\n')));
        m_failureNames->setToolTip(shownToolTip(names));
        m_failureNames->setVisible(!names.isEmpty());
    }
    m_replace->setVisible(replaced.has_value());
    m_failure->setVisible(failed.has_value());
    // With no notice the whole widget goes, so its empty area does not lie over the list.
    setVisible(replaced || failed);
    if (auto* column = parentWidget()) {
        adjustSize();
        // The hint already counts the bottom margin, so the widget can sit flush with the column's
        // lower edge; it is never made larger than the column.
        const QSize size = sizeHint().boundedTo(column->size());
        setGeometry((column->width() - size.width()) / 2, column->height() - size.height(), size.width(), size.height());
        raise();
    }
}

bool NoticeToasts::eventFilter(QObject* watched, QEvent* event) {
    // A new width changes the room for names as well as the position, hence a full refresh.
    // Returning false lets the column handle the event itself.
    if (watched == parentWidget() && event->type() == QEvent::Resize) refresh();
    return false;
}

} // namespace pluff

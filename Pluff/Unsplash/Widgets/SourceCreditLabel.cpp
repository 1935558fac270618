/*
 * Keeps a credit pill in step with the current item, the size of the pane and the bar, and the
 * pointer. Each of these changes ends in refresh(), which builds the text, measures it, picks a
 * placement and then moves or hides the label. Resizes reach it through event filters on the pane
 * and the bar, since the label gets no events of its own for them.
 */
#include "Pluff/Unsplash/Widgets/SourceCreditLabel.h"

#include "Pluff/Items/Item.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Unsplash/UnsplashConfiguration.h"
#include "Pluff/Unsplash/UnsplashDownloads.h"
#include "Pluff/Unsplash/Widgets/CreditLine.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTextDocument>

namespace pluff {

namespace {

// The width the rich text needs on one line.
double idealWidth(const QString& html, const QFont& font) {
    // Without the zero margin the document would add its own space around the text, and the width
    // would come out too large.
    QTextDocument document;
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setHtml(html);
    return document.idealWidth();
}

} // namespace

SourceCreditLabel::SourceCreditLabel(QWidget& pane, Model& model, QWidget* bar)
    : QLabel(&pane), m_pane(pane), m_model(model), m_bar(bar) {
    setObjectName(QStringLiteral("pluff-source-credit"));
    setTextFormat(Qt::RichText);
    setWordWrap(false);
    setContentsMargins(10, 6, 10, 6);
    // Clicks must come out as linkActivated instead, so that openCreditLink can refuse a link that
    // is no web page.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    QFont font = this->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::Medium);
    setFont(font);
    connect(this, &QLabel::linkActivated, this, [](const QString& link) { openCreditLink(QUrl(link)); });
    m_move = new QPropertyAnimation(this, "pos", this);
    m_move->setDuration(200);
    m_move->setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_model, &Model::itemChanged, this, &SourceCreditLabel::refresh);
    connect(&SourceCreditNotice::shared(), &SourceCreditNotice::sourceCreditsChanged, this, &SourceCreditLabel::refresh);
    pane.installEventFilter(this);
    if (bar) bar->installEventFilter(this);
    hide();
    refresh();
}

// An empty string means no item or no credit, and refresh() takes it as the order to hide.
QString SourceCreditLabel::html(bool shortForm) const {
    const ItemPtr& item = m_model.item();
    if (!item || !item->sourceCredit()) return {};
    const SourceCredit& credit = *item->sourceCredit();
    const QSettings& settings = unsplashSettings();
    const QUrl home = unsplashHomeURL(settings);
    const QString name = QString::fromStdString(credit.photographer);
    const QUrl profile(QString::fromStdString(credit.profileURL));
    const CreditText text = shortForm ? unsplashShortCreditText(name, profile, home) : unsplashCreditText(name, profile, home);
    // The style is put in by replacing text, so it depends on how creditHTML writes the start of
    // an anchor.
    QString linked = creditHTML(text, unsplashWebBaseURL(settings), palette().color(QPalette::WindowText).name());
    // Linked runs stand out; underlined while the pointer is over the pill.
    linked.replace(QStringLiteral("<a "), QStringLiteral("<a style=\"font-weight:600;%1\" ")
                                              .arg(m_hovering ? QStringLiteral("text-decoration:underline")
                                                              : QStringLiteral("text-decoration:none")));
    return linked;
}

void SourceCreditLabel::refresh() {
    const QString full = html(false);
    if (full.isEmpty()) {
        hide();
        return;
    }
    // The 20 is the label's left and right contents margins, 10 each. The full text is measured
    // even while the short one shows, so the choice doesn't depend on the form shown now.
    const double fullWidth = idealWidth(full, font()) + 20;
    const double barWidth = m_bar && m_bar->isVisible() ? m_bar->width() : 0;
    const SourceCreditPlacement placement = sourceCreditPlacement(m_pane.width(), barWidth, fullWidth);
    setText(placement == SourceCreditPlacement::aboveBarShort ? html(true) : full);
    adjustSize();
    // Taken after adjustSize(), because the target's y depends on the height of the new text.
    const QPoint target(12, int(m_pane.height() - sourceCreditBottomInset(placement) - height()));
    // Only a change of placement on a visible label is animated; the first placement and a plain
    // resize jump. While a move runs and the placement stays the same, the animation is left to
    // finish, as moving the label here would work against it.
    if (m_placed && placement != m_placement && isVisible()) {
        m_move->stop();
        m_move->setStartValue(pos());
        m_move->setEndValue(target);
        m_move->start();
    } else if (m_move->state() != QAbstractAnimation::Running) {
        move(target);
    }
    m_placement = placement;
    m_placed = true;
    show();
    raise();
}

bool SourceCreditLabel::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == &m_pane && event->type() == QEvent::Resize) ||
        (watched == m_bar && (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Hide)))
        refresh();
    // The events are only watched, never consumed, so the pane and the bar still handle their own
    // resizing.
    return QLabel::eventFilter(watched, event);
}

void SourceCreditLabel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.85f);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(pill, fill);
    // The label opens its own painter on this widget next, and a widget can have only one active
    // at a time.
    painter.end();
    QLabel::paintEvent(event);
}

void SourceCreditLabel::enterEvent(QEnterEvent* event) {
    // html() reads this flag, so the text has to be rebuilt for the underline to change.
    m_hovering = true;
    refresh();
    QLabel::enterEvent(event);
}

void SourceCreditLabel::leaveEvent(QEvent* event) {
    m_hovering = false;
    refresh();
    QLabel::leaveEvent(event);
}

} // namespace pluff

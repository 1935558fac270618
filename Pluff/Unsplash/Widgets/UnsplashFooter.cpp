/*
 * Builds the pill and the add button once, then shows, hides and relabels them from the search
 * model's state. follow() is the only place that reads that state, and it must be called after
 * each change, since nothing here listens to the model. Clicks go the other way: adding,
 * deselecting and cancelling call the model directly, while a click on the count is passed on as a
 * signal.
 */
#include "Pluff/Unsplash/Widgets/UnsplashFooter.h"

#include "Pluff/Interface/Widgets/Spinner.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Unsplash/UnsplashLayout.h"
#include "Pluff/Unsplash/Widgets/RoundedGround.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace pluff {

namespace {

// The button shows an icon alone, so the label has to serve as both its tooltip and its accessible
// name.
QToolButton* xmarkButton(const QString& label, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon("xmark.circle.fill"));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setToolTip(label);
    button->setAccessibleName(label);
    return button;
}

} // namespace

UnsplashFooter::UnsplashFooter(UnsplashSearchModel& model, EditHistory& history, QWidget* parent)
    : QWidget(parent), m_model(model), m_history(history) {
    setObjectName(QStringLiteral("pluff-unsplash-footer"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 20, 20);
    row->setSpacing(10);
    // Takes up the spare width on the left, which pushes the pill and the button to the right.
    row->addStretch(1);
    row->addWidget(buildPill(), 0);
    m_add = new QPushButton(this);
    m_add->setObjectName(QStringLiteral("pluff-unsplash-add"));
    // In a dialog, an auto-default button would be pressed by Return, for instance while a query
    // is being typed.
    m_add->setAutoDefault(false);
    QFont semibold = textStyleFont(TextStyle::body);
    semibold.setWeight(QFont::DemiBold);
    m_add->setFont(semibold);
    m_add->setMinimumHeight(34);
    m_add->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The radius of 17 is half the minimum height of 34, which makes the ends round.
    m_add->setStyleSheet(QStringLiteral(
        "QPushButton { border-radius: 17px; padding: 0 18px; color: palette(highlighted-text); background: palette(highlight); }"
        "QPushButton:disabled { color: palette(mid); background: rgba(127, 127, 127, 40); }"));
    connect(m_add, &QPushButton::clicked, this, [this] { m_model.addPhotos(); });
    row->addWidget(m_add, 0, Qt::AlignVCenter);
    // Must come last, as it touches every widget made above, those of the pill included.
    follow();
}

QWidget* UnsplashFooter::buildPill() {
    // No radius is given, so the ground uses half its height. The colours are functions of the
    // palette, which lets them follow a change of theme.
    m_pill = new RoundedGround({[](const QPalette& palette) { return palette.color(QPalette::Base); },
                                [](const QPalette& palette) {
                                    QColor edge = palette.color(QPalette::WindowText);
                                    edge.setAlphaF(0.12f);
                                    return edge;
                                }},
                               this);
    m_pill->setObjectName(QStringLiteral("pluff-unsplash-status-pill"));
    m_pill->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(m_pill);
    row->setContentsMargins(16, 6, 12, 6);
    row->setSpacing(8);
    m_count = new QPushButton(m_pill);
    m_count->setObjectName(QStringLiteral("pluff-unsplash-count"));
    m_count->setFlat(true);
    QFont medium = textStyleFont(TextStyle::body);
    medium.setWeight(QFont::Medium);
    m_count->setFont(medium);
    m_count->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 0; }"));
    m_count->setAccessibleDescription(unsplashText("Show Selected", "VoiceOver hint: opens the list of picked Unsplash photos"));
    connect(m_count, &QPushButton::clicked, this, &UnsplashFooter::countClicked);
    m_deselect = xmarkButton(unsplashText("Deselect All"), m_pill);
    m_deselect->setObjectName(QStringLiteral("pluff-unsplash-deselect"));
    connect(m_deselect, &QToolButton::clicked, this, [this] { m_model.deselectAll(&m_history); });
    m_spinner = new Spinner(16, m_pill);
    m_status = new QLabel(m_pill);
    m_status->setObjectName(QStringLiteral("pluff-unsplash-status"));
    // Error messages are shown as they are, with nothing in them read as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    m_cancel = xmarkButton(unsplashText("Cancel"), m_pill);
    m_cancel->setObjectName(QStringLiteral("pluff-unsplash-cancel"));
    connect(m_cancel, &QToolButton::clicked, this, [this] { m_model.cancelAdd(); });
    row->addWidget(m_count, 0, Qt::AlignVCenter);
    row->addWidget(m_deselect, 0, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_status, 1);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    return m_pill;
}

// Defined here because the header only declares Spinner; turning the pointer into a QWidget needs
// the full class.
QWidget* UnsplashFooter::spinner() const { return m_spinner; }

// Downloading overrides the other states and hides the count and any error. Without a download a
// pick and an error can hold together, and then the pill shows both.
void UnsplashFooter::follow() {
    const UnsplashSearchModel& model = m_model;
    const bool downloading = model.isDownloading();
    const bool picked = !model.selection().empty() && !downloading;
    // An error without photos isn't shown here, only one that comes while there are results.
    const bool failed = model.error() && !model.photos().empty() && !downloading;
    m_count->setText(selectedCountText(model.selection().size()));
    m_count->setAccessibleName(
        unsplashText("%1 photos selected", "VoiceOver: the Unsplash window's selection count")
            .arg(model.selection().size()));
    m_count->setVisible(picked);
    m_deselect->setVisible(picked);
    m_deselect->setEnabled(!downloading);
    m_spinner->setVisible(downloading);
    m_cancel->setVisible(downloading);
    const QString status = downloading ? downloadingPhotosText(model.downloadingCount()) : failed ? model.errorMessage() : QString();
    m_status->setText(status);
    m_status->setFont(textStyleFont(downloading ? TextStyle::callout : TextStyle::caption));
    // Derived anew from the footer's palette on each call, so the secondary colour is right after
    // a change of theme too.
    QPalette secondary = m_status->palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    m_status->setPalette(secondary);
    // One line while it fits, at most 360 points before it wraps; never a narrow column.
    const QFontMetrics metrics(m_status->font());
    // Measured after the font is set, since the font differs between progress and errors. A text
    // 200 wide asks for 202 and stays on one line; one 500 wide asks for 360 and wraps.
    m_status->setMinimumWidth(std::min(metrics.horizontalAdvance(status) + 2, 360));
    m_status->setVisible(!status.isEmpty());
    // With no download, error or pick the pill would be an empty ground, so it is hidden whole.
    m_pill->setVisible(downloading || failed || !model.selection().empty());
    m_add->setText(addPhotosTitle(model.selection().size()));
    // Disabled during a download, so a second add can't be started from here before the first
    // ends.
    m_add->setEnabled(!model.selection().empty() && !downloading);
}

} // namespace pluff

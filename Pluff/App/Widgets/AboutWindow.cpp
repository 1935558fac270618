/*
 * Builds the About window and answers its controls. AboutController makes the window on the first
 * show() and brings the existing one forward on later calls; it wires the view's buttons to
 * functions in its options, which the constructor fills with real ones where the caller gave none.
 * AboutView lays out the content at a fixed width, derives its height from it and paints a glow
 * behind. The version button copies its text and fades to a confirmation, while the logo opens
 * either the website or the internal options, depending on the Alt key.
 */
#include "Pluff/App/Widgets/AboutWindow.h"

#include "Pluff/App/Widgets/AcknowledgementsWindow.h"
#include "Pluff/App/Widgets/AppArtwork.h"
#include "Pluff/Interface/Widgets/EscapeClosableWindow.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Runtime/Logging.h"
#include "Pluff/Runtime/Timers.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Updates/AppUpdater.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QShortcut>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QTimer>
#include <QVBoxLayout>

namespace pluff {

namespace {

constexpr int buttonSpacing = 8;
constexpr int contentWidth = AboutView::width - 40;

QLabel* centredLabel(const QString& text, TextStyle style) {
    auto* label = new QLabel(text);
    label->setFont(textStyleFont(style));
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setTextColor(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

} // namespace

// VersionButton

VersionButton::VersionButton(QString version, QString build, TimerSource& timers, QWidget* parent)
    : QAbstractButton(parent), m_version(std::move(version)), m_build(std::move(build)), m_timers(timers) {
    setFont(textStyleFont(TextStyle::callout));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(versionLine());
    m_fadeAnimation.setDuration(150);
    m_fadeAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    // m_fade runs from 0 (version shown) to 1 ("Copied" shown), and each change repaints.
    connect(&m_fadeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_fade = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &VersionButton::copy);
}

QString VersionButton::versionLine() const {
    return tr("Version %1").arg(m_version + QLatin1Char(' ') + QLatin1Char('(') + m_build + QLatin1Char(')'));
}

QString VersionButton::clipboardText() const {
    // Unlike the visible line this text is not translated: version 2.1 with build 345 gives "Pluff
    // 2.1 (345)".
    return QStringLiteral("Pluff ") + m_version + QLatin1Char(' ') + QLatin1Char('(') + m_build + QLatin1Char(')');
}

QSize VersionButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Room for the wider of the two texts, so that the fade never needs a new layout.
    const int width = std::max(metrics.horizontalAdvance(versionLine()), metrics.horizontalAdvance(tr("Copied")));
    return {width + 4, metrics.height() + 2};
}

void VersionButton::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(clipboardText());
    setCopied(true);
    // Finished timers are cleared at the next copy, not in their own callback, where a timer would
    // destroy itself while running.
    std::erase_if(m_resets, [](const auto& timer) { return !timer->isActive(); });
    m_resets.push_back(m_timers.makeTimer([this] { setCopied(false); }));
    m_resets.back()->start(std::chrono::milliseconds(1500));
}

void VersionButton::setCopied(bool copied) {
    // A second copy while "Copied" shows leaves the running fade alone.
    if (m_copied == copied) return;
    m_copied = copied;
    m_fadeAnimation.stop();
    // Starting from the current value lets a fade turn round midway, say from 0.4 back to 0,
    // without a jump.
    m_fadeAnimation.setStartValue(m_fade);
    m_fadeAnimation.setEndValue(copied ? 1.0 : 0.0);
    m_fadeAnimation.start();
    setAccessibleName(copied ? tr("Copied") : versionLine());
}

void VersionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(secondaryTextColor(palette()));
    // Both texts are drawn over each other with opacities that add up to 1: at a fade of 0.25 the
    // version has 0.75.
    painter.setOpacity(1 - m_fade);
    painter.drawText(rect(), Qt::AlignCenter, versionLine());
    painter.setOpacity(m_fade);
    painter.drawText(rect(), Qt::AlignCenter, tr("Copied"));
}

// AboutButtons

AboutButtons::AboutButtons(QWidget* parent) : QWidget(parent) {
    // The order counts: the layout code puts buttons 0 and 1 on the first line and lets button 2
    // drop to the second.
    const QString titles[] = {tr("Acknowledgements"), tr("Website"), tr("Check for Updates…")};
    QFont small = textStyleFont(TextStyle::callout);
    for (int i = 0; i < 3; ++i) {
        m_buttons[i] = new QPushButton(titles[i], this);
        m_buttons[i]->setFont(small);
        m_buttons[i]->setAutoDefault(false);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Both ends are included, and gaps count only between buttons: widths 100, 60 and 120 give 100 +
// 68 + 128 = 296.
int AboutButtons::rowWidth(int first, int last) const {
    int width = 0;
    for (int i = first; i <= last; ++i) width += m_buttons[i]->sizeHint().width() + (i > first ? buttonSpacing : 0);
    return width;
}

bool AboutButtons::fitsInRow(int width) const { return rowWidth(0, 2) <= width; }

QSize AboutButtons::sizeHint() const { return {rowWidth(0, 2), m_buttons[0]->sizeHint().height()}; }

QSize AboutButtons::minimumSizeHint() const {
    // The narrowest layout has two lines, so the wider line sets the width. A width of 0 fits no
    // row and therefore yields the two-line height.
    return {std::max(rowWidth(0, 1), m_buttons[2]->sizeHint().width()), heightForWidth(0)};
}

int AboutButtons::heightForWidth(int width) const {
    const int line = m_buttons[0]->sizeHint().height();
    return fitsInRow(width) ? line : 2 * line + buttonSpacing;
}

void AboutButtons::resizeEvent(QResizeEvent*) {
    const int line = m_buttons[0]->sizeHint().height();
    // Centres the buttons first to last as a group at height y, each at its preferred width.
    auto placeRow = [&](int first, int last, int y) {
        int x = (width() - rowWidth(first, last)) / 2;
        for (int i = first; i <= last; ++i) {
            const int w = m_buttons[i]->sizeHint().width();
            m_buttons[i]->setGeometry(x, y, w, line);
            x += w + buttonSpacing;
        }
    };
    if (isRow()) {
        placeRow(0, 2, 0);
    } else {
        placeRow(0, 1, 0);
        placeRow(2, 2, line + buttonSpacing);
    }
}

// MakerLogoButton

MakerLogoButton::MakerLogoButton(QWidget* parent) : QAbstractButton(parent) {
    setToolTip(QStringLiteral("Orvane Software"));
    setAccessibleName(QStringLiteral("Orvane Software"));
    setCursor(Qt::PointingHandCursor);
}

QSize MakerLogoButton::sizeHint() const { return {84, 19}; }

void MakerLogoButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The logo is rendered for the screen's pixel ratio, so centring must use its size in logical
    // units, not in pixels.
    const QPixmap logo = makerLogoPixmap(84, accentColor(), devicePixelRatioF());
    const QSizeF size = logo.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), logo);
}

// AboutView

QString AboutView::fallbackCopyright() { return tr("Pluff is free software, made by Orvane Software."); }

qreal AboutView::glowOpacity(bool dark) { return dark ? 0.35 : 0.25; }

AboutView::AboutView(const AboutOptions& options, TimerSource& timers, QWidget* parent)
    : VisualEffectView(Material::windowBackground, BlendingMode::behindWindow, parent) {
    setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 36, 20, 20);
    layout->setSpacing(0);

    auto* icon = new QLabel;
    // At a ratio of 2 the image has 256 pixels; setting the ratio on the pixmap makes it fill 128
    // logical units sharply.
    QPixmap iconPixmap = QPixmap::fromImage(applicationIconImage(int(128 * devicePixelRatioF())));
    iconPixmap.setDevicePixelRatio(devicePixelRatioF());
    icon->setPixmap(iconPixmap);
    icon->setFixedSize(128, 128);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(8);

    QFont titleFont = textStyleFont(TextStyle::title2);
    titleFont.setBold(true);
    auto* name = centredLabel(QStringLiteral("Pluff"), TextStyle::title2);
    name->setFont(titleFont);
    layout->addWidget(name);

    layout->addSpacing(4);
    m_version = new VersionButton(options.version, options.build, timers);
    layout->addWidget(m_version, 0, Qt::AlignHCenter);

    layout->addSpacing(10);
    auto* tagline = centredLabel(tr("Batch image compression for Linux"), TextStyle::callout);
    setTextColor(*tagline, secondaryTextColor(palette()));
    layout->addWidget(tagline);

    layout->addSpacing(18);
    m_buttons = new AboutButtons;
    layout->addWidget(m_buttons);

    layout->addSpacing(24);
    m_logo = new MakerLogoButton;
    layout->addWidget(m_logo, 0, Qt::AlignHCenter);

    layout->addSpacing(8);
    // Text made only of spaces counts as missing; other text is shown as given, untrimmed.
    m_copyright = centredLabel(options.copyright.trimmed().isEmpty() ? fallbackCopyright() : options.copyright,
                               TextStyle::caption);
    setTextColor(*m_copyright, tertiaryTextColor(palette()));
    layout->addWidget(m_copyright);

    // Must stay last, when the whole content is in the layout. Wrapped labels need more height the
    // narrower they are, so the height is asked for at the fixed width.
    setFixedHeight(layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height());
}

void AboutView::paintEvent(QPaintEvent* event) {
    // The base paints first, or its background would cover the glow.
    VisualEffectView::paintEvent(event);
    // The glow: a radial gradient of radius 150 in a 300 × 300 frame at the top, moved 30 up and
    // softened as a blur of radius 40 would soften it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(glowOpacity(isDarkPalette(palette())));
    // The centre is 120 below the top edge and the radius 190, so the upper 70 of the glow falls
    // outside the view and is clipped.
    const QPointF centre(width / 2.0, 150 - 30);
    const qreal radius = 150 + 40;
    QRadialGradient gradient(centre, radius);
    QColor colour = accentColor();
    // These values are multiplied by the painter's opacity: in a dark palette the centre gets 0.9
    // × 0.35 = 0.315. The last stop is 0, so the filled square shows no edge.
    const std::pair<qreal, qreal> stops[] = {{0, 0.9}, {0.3, 0.72}, {0.55, 0.42}, {0.75, 0.16}, {0.9, 0.04}, {1, 0}};
    for (const auto& [at, alpha] : stops) {
        colour.setAlphaF(float(alpha));
        gradient.setColorAt(at, colour);
    }
    painter.fillRect(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), gradient);
}

// AboutController

AboutController& AboutController::shared() {
    // Never deleted, so the destructor, which deletes a widget, cannot run at program exit after
    // the application object is gone.
    static auto* controller = new AboutController;
    return *controller;
}

AboutController::AboutController(AboutOptions options, QObject* parent) : QObject(parent), m_options(std::move(options)) {
    // After these lines the timers and functions can be used without a check. The settings may
    // stay null; defaults() resolves them at each use.
    if (!m_options.timers) m_options.timers = &TimerSource::qt();
    if (!m_options.openURL) m_options.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!m_options.showAcknowledgements) m_options.showAcknowledgements = [] { AcknowledgementsController::shared().show(); };
    if (!m_options.checkForUpdates) m_options.checkForUpdates = [] { AppUpdater::shared().checkForUpdates(false); };
    if (!m_options.keyboardModifiers) m_options.keyboardModifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
}

// The window is created without a parent, so the controller has to delete it.
AboutController::~AboutController() { delete m_window; }

UserDefaults& AboutController::defaults() const {
    return m_options.defaults ? *m_options.defaults : UserDefaults::shared();
}

AboutView* AboutController::view() const { return m_window ? m_window->findChild<AboutView*>() : nullptr; }

void AboutController::show() {
    if (m_window) {
        centreWindow(*m_window, QApplication::activeWindow());
        bringForward(*m_window);
        return;
    }
    auto* window = new EscapeClosableWindow;
    window->setWindowTitle(tr("About Pluff"));
    window->setMovableByBackground(true);
    window->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new AboutView(m_options, *m_options.timers);
    layout->addWidget(view);
    // Relies on the view having fixed its own size in its constructor.
    window->setFixedSize(view->size());

    connect(view->buttons()->acknowledgements(), &QPushButton::clicked, this, [this] {
        if (m_options.showAcknowledgements) m_options.showAcknowledgements();
    });
    connect(view->buttons()->website(), &QPushButton::clicked, this, &AboutController::openWebsite);
    connect(view->buttons()->checkForUpdates(), &QPushButton::clicked, this, [this] { m_options.checkForUpdates(); });
    // Alt+click, also with Ctrl held (desktops that move windows on Alt+click leave Ctrl+Alt+click
    // to the window), or Alt+D while the window has the focus.
    connect(view->logoButton(), &QAbstractButton::clicked, this, [this] {
        // The modifiers are read at the moment of the click.
        if (m_options.keyboardModifiers() & Qt::AltModifier)
            showInternalOptions(QApplication::activeWindow());
        else
            openWebsite();
    });
    auto* internalOptions = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_D), window);
    internalOptions->setContext(Qt::WindowShortcut);
    connect(internalOptions, &QShortcut::activated, this,
            [this, window] { showInternalOptions(window->isActiveWindow() ? window : QApplication::activeWindow()); });
    dropWhenClosed(*window, m_window);

    centreWindow(*window, QApplication::activeWindow());
    m_window = window;
    bringForward(*window);
    // Centres once more after control returns to the event loop. The guarded pointer covers a
    // window that was destroyed in between.
    QTimer::singleShot(0, this, [this, guarded = QPointer<EscapeClosableWindow>(window)] {
        if (guarded) centreWindow(*guarded, QApplication::activeWindow());
    });
}

void AboutController::openWebsite() {
    // The address is read from the settings at each click. Strict parsing turns a malformed
    // address into an invalid URL instead of repairing it.
    const QUrl url(websiteURL(*defaults().settings()), QUrl::StrictMode);
    if (!isWebPageLink(url)) {
        appLogger("App").notice("The website address “" + url.toString().toStdString() + "” is no web page; not opened.");
        return;
    }
    m_options.openURL(url);
}

void AboutController::showInternalOptions(QWidget* over) {
    const bool enabled = defaults().read(debugMenuEnabledKey);
    auto* alert = new QMessageBox(over);
    alert->setObjectName(QStringLiteral("pluff-internal-options"));
    alert->setIcon(QMessageBox::Information);
    alert->setText(tr("Internal Pluff Options"));
    alert->setInformativeText(tr("Only for use by employees of Orvane Software"));
    alert->addButton(tr("Continue"), QMessageBox::AcceptRole);
    auto* checkbox = new QCheckBox(tr("Enable Debug Menu"));
    checkbox->setChecked(enabled);
    alert->setCheckBox(checkbox);
    // Stores the checkbox however the alert was closed, so dismissing it with Escape after a
    // change keeps the change too.
    auto store = [this, checkbox] {
        defaults().write(debugMenuEnabledKey, checkbox->isChecked());
    };
    // With a window below, the alert opens without blocking, stores on finished() and deletes
    // itself when closed.
    if (over) {
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        connect(alert, &QMessageBox::finished, this, store);
        alert->open();
    } else {
        // Without one it blocks here. It does not delete itself in this case, so the checkbox it
        // owns still exists when store() reads it, and the deletion must come after.
        alert->exec();
        store();
        delete alert;
    }
}

} // namespace pluff

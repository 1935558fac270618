#include "Pluff/App/Widgets/WelcomeWindow.h"

#include "Pluff/App/Widgets/AppArtwork.h"
#include "Pluff/App/Widgets/AppDelegate.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/App/Widgets/WelcomeStage.h"
#include "Pluff/Interface/Widgets/EscapeClosableWindow.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/Timers.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>
#include <random>

namespace pluff {

namespace {

QColor rgb(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

// Seconds since 1 January 2001, UTC.
double referenceSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000 - 978307200.0; }

// A feature symbol filled top to bottom from orange to the accent colour.
QPixmap featureSymbol(std::string_view name, qreal ratio) {
    QPixmap pixmap = symbolPixmap(name, QSize(24, 24), Qt::black, ratio);
    if (pixmap.isNull()) return pixmap;
    QImage image = pixmap.toImage();
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QLinearGradient gradient(0, 0, 0, 24);
    gradient.setColorAt(0, rgb(1, 0.66, 0.12));
    gradient.setColorAt(1, accentColor());
    painter.fillRect(QRectF(0, 0, 24, 24), gradient);
    painter.end();
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(ratio);
    return result;
}

QWidget* featureColumn(std::string_view symbol, const QString& title, const QString& detail, qreal ratio) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* icon = new QLabel;
    icon->setPixmap(featureSymbol(symbol, ratio));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedHeight(30);
    layout->addWidget(icon);
    layout->addSpacing(10);
    auto* heading = new QLabel(title);
    heading->setFont(textStyleFont(TextStyle::headline));
    heading->setAlignment(Qt::AlignHCenter);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    layout->addSpacing(3);
    auto* text = new QLabel(detail);
    text->setFont(textStyleFont(TextStyle::callout));
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    text->setPalette(palette);
    layout->addWidget(text);
    layout->addStretch();
    column->setAccessibleName(title + QStringLiteral(". ") + detail);
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return column;
}

} // namespace

// WelcomeBackground

WelcomeBackground::WelcomeBackground(QWidget* parent)
    : QWidget(parent), m_clock(referenceSeconds), m_reduceMotion([] { return PluffState::shared().reduceMotion(); }) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_tick.setInterval(50); // at most 20 times a second
    connect(&m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void WelcomeBackground::setReduceMotion(std::function<bool()> reduce) {
    m_reduceMotion = std::move(reduce);
    updateTicking();
}

void WelcomeBackground::updateTicking() {
    if (isVisible() && !m_reduceMotion()) m_tick.start();
    else m_tick.stop();
}

void WelcomeBackground::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTicking();
}

void WelcomeBackground::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_tick.stop();
}

std::pair<QPointF, QPointF> WelcomeBackground::glowCentres(double t, QSizeF size) {
    const double w = size.width(), h = size.height();
    return {QPointF(w * (0.3 + 0.08 * std::sin(0.21 * t)), h * (0.16 + 0.05 * std::cos(0.17 * t))),
            QPointF(w * (0.78 + 0.07 * std::cos(0.13 * t)), h * (0.34 + 0.06 * std::sin(0.19 * t)))};
}

const QImage& WelcomeBackground::noiseTexture() {
    static const QImage noise = [] {
        QImage image(256, 256, QImage::Format_Grayscale8);
        if (image.isNull()) {
            QImage empty(1, 1, QImage::Format_ARGB32_Premultiplied);
            empty.fill(Qt::transparent);
            return empty;
        }
        std::random_device device;
        std::mt19937 engine(device());
        std::uniform_int_distribution<int> value(96, 160);
        for (int y = 0; y < 256; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < 256; ++x) row[x] = uchar(value(engine));
        }
        image.setDevicePixelRatio(2);
        return image;
    }();
    return noise;
}

void WelcomeBackground::paintEvent(QPaintEvent*) {
    const bool dark = isDarkPalette(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, height());
    if (dark) {
        gradient.setColorAt(0, rgb(0.46, 0.27, 0.03));
        gradient.setColorAt(0.42, rgb(0.24, 0.14, 0.03));
        gradient.setColorAt(1, rgb(0.13, 0.09, 0.05));
    } else {
        gradient.setColorAt(0, rgb(1, 0.79, 0.34));
        gradient.setColorAt(0.42, rgb(1, 0.89, 0.60));
        gradient.setColorAt(1, rgb(1, 0.96, 0.87));
    }
    painter.fillRect(rect(), gradient);

    const double t = m_reduceMotion() ? 0 : m_clock();
    const auto [a, b] = glowCentres(t, size());
    auto glow = [&](QPointF centre, double radius, QColor colour) {
        QRadialGradient radial(centre, radius);
        radial.setColorAt(0, colour);
        colour.setAlphaF(0);
        radial.setColorAt(1, colour);
        painter.fillRect(QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)), radial);
    };
    glow(a, 260, dark ? rgb(1, 0.62, 0.1, 0.22) : rgb(1, 0.97, 0.8, 0.6));
    glow(b, 300, dark ? rgb(0.9, 0.36, 0, 0.2) : rgb(1, 0.6, 0.12, 0.3));

    painter.setCompositionMode(QPainter::CompositionMode_Overlay);
    painter.setOpacity(noiseOpacity(dark));
    painter.drawTiledPixmap(rect(), QPixmap::fromImage(noiseTexture()));
}

// WelcomeView

WelcomeView::WelcomeView(const WelcomeOptions& options, std::function<void()> close, QWidget* parent)
    : WelcomeBackground(parent), m_stage(new WelcomeStage), m_getStarted(new QPushButton(tr("Get Started"))) {
    if (options.clock) setClock(options.clock);
    if (options.reduceMotion) {
        setReduceMotion(options.reduceMotion);
        m_stage->setReduceMotion(options.reduceMotion);
    } else {
        // The glows stop and start again as the desktop's setting changes.
        connect(&PluffState::shared(), &PluffState::reduceMotionChanged, this,
                [this] { setReduceMotion([] { return PluffState::shared().reduceMotion(); }); });
    }
    setFixedWidth(width);
    m_stage->setGlowDrawnBehind(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(36, 0, 36, 32);
    layout->setSpacing(0);
    layout->addWidget(m_stage);

    auto* title = new QLabel(tr("Welcome to Pluff"));
    QFont titleFont = QApplication::font();
    titleFont.setPixelSize(32);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    layout->addSpacing(6);
    auto* tagline = new QLabel(tr("Your new favourite image utility."));
    tagline->setFont(textStyleFont(TextStyle::title3));
    tagline->setAlignment(Qt::AlignHCenter);
    tagline->setWordWrap(true);
    QPalette palette = tagline->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    tagline->setPalette(palette);
    layout->addWidget(tagline);

    layout->addSpacing(34);
    auto* features = new QHBoxLayout;
    features->setSpacing(20);
    const qreal ratio = devicePixelRatioF();
    features->addWidget(featureColumn("photo.stack.fill", tr("Pluff in batches"), tr("Compress hundreds of images in one go."), ratio), 1, Qt::AlignTop);
    features->addWidget(featureColumn("arrow.triangle.2.circlepath", tr("Convert and resize"),
                                      tr("JPEG, PNG, WebP, AVIF, HEIC and more, at any size."), ratio), 1, Qt::AlignTop);
    features->addWidget(featureColumn("folder.fill.badge.gearshape", tr("Watched Folders"),
                                      tr("Pluffes images as soon as they land in a folder."), ratio), 1, Qt::AlignTop);
    layout->addLayout(features);

    layout->addSpacing(34);
    QFont headline = textStyleFont(TextStyle::headline);
    m_getStarted->setFont(headline);
    const int buttonHeight = QFontMetrics(headline).height() + 16;
    m_getStarted->setFixedHeight(buttonHeight);
    m_getStarted->setMinimumWidth(QFontMetrics(headline).horizontalAdvance(m_getStarted->text()) + 2 * 14 + 24);
    const QColor accent = accentColor();
    m_getStarted->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px;"
                                               " padding: 0 14px; } QPushButton:pressed { background: %3; }")
                                    .arg(accent.name(), QString::number(buttonHeight / 2), accent.darker(115).name()));
    m_getStarted->setDefault(true);
    connect(m_getStarted, &QPushButton::clicked, this, [close] { close(); });
    layout->addWidget(m_getStarted, 0, Qt::AlignHCenter);

    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, m_getStarted, &QPushButton::click);
    }
    setFixedHeight(layout->totalHeightForWidth(width) > 0 ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height());
}

void WelcomeView::paintEvent(QPaintEvent* event) {
    WelcomeBackground::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(m_stage->pos());
    m_stage->paintGlow(painter, isDarkPalette(palette()));
}

// WelcomeController

WelcomeController& WelcomeController::shared() {
    static auto* controller = new WelcomeController;
    return *controller;
}

std::shared_ptr<WelcomeScreen> WelcomeController::shellService() {
    return std::shared_ptr<WelcomeScreen>(std::shared_ptr<void>(), &shared());
}

WelcomeController::WelcomeController(WelcomeOptions options, QObject* parent) : QObject(parent), m_options(std::move(options)) {
    if (!m_options.timers) m_options.timers = &TimerSource::qt();
    if (!m_options.isTestRun) m_options.isTestRun = [] { return isTestRun(); };
}

WelcomeController::~WelcomeController() { delete m_window; }

UserDefaults& WelcomeController::defaults() const { return m_options.defaults ? *m_options.defaults : UserDefaults::shared(); }

QWidget* WelcomeController::mainWindow() const {
    if (m_options.mainWindow) return m_options.mainWindow();
    AppDelegate* delegate = AppDelegate::shared();
    return delegate ? delegate->scenes().visibleMainWindow() : nullptr;
}

WelcomeView* WelcomeController::view() const { return m_window ? m_window->findChild<WelcomeView*>() : nullptr; }

void WelcomeController::showIfFirstLaunch(long long launchCount) {
    const QString key = QString::fromLatin1(welcomeWindowShownKey);
    if (defaults().truthValue(key).value_or(false)) return;
    defaults().setValue(key, true);
    if (launchCount != 0 || m_options.isTestRun()) return;
    if (!m_delayedShow) m_delayedShow = m_options.timers->makeTimer([guarded = QPointer<WelcomeController>(this)] {
        if (guarded) guarded->show();
    });
    m_delayedShow->start(std::chrono::milliseconds(400));
}

void WelcomeController::show() {
    if (m_window) {
        bringForward(*m_window);
        return;
    }
    auto* window = new EscapeClosableWindow;
    window->setWindowTitle(tr("Welcome to Pluff"));
    window->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new WelcomeView(m_options, [guarded = QPointer<EscapeClosableWindow>(window)] {
        if (guarded) guarded->close();
    });
    layout->addWidget(view);
    window->setFixedSize(view->size());
    dropWhenClosed(*window, m_window);
    centreWindow(*window, mainWindow());
    m_window = window;
    bringForward(*window);
    QTimer::singleShot(0, this, [this, guarded = QPointer<EscapeClosableWindow>(window)] {
        if (guarded) centreWindow(*guarded, mainWindow());
    });
}

} // namespace pluff

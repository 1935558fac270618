/*
 * Builds the Welcome window and paints its slowly moving background from a cached picture. The
 * controller decides whether to show the window and owns it; the view inside is itself the
 * background widget, with the stage, labels, columns and button laid out on top. While the
 * background is visible a timer compares a key of size, pixel ratio, palette and glow positions
 * with the key of the last picture, and painting composes a new picture when the two differ. The
 * window's paint and the stage's both copy from that one picture, which the view completes with
 * the stage's glow.
 */
#include "Pluff/App/Widgets/WelcomeWindow.h"

#include "Pluff/App/Widgets/AppArtwork.h"
#include "Pluff/App/Widgets/AppDelegate.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/App/Widgets/WelcomeStage.h"
#include "Pluff/Interface/Widgets/EscapeClosableWindow.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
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
#include <QPaintEvent>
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
    // A symbol that could not be drawn is passed on as a null pixmap; the label then shows no icon
    // but keeps its height.
    if (pixmap.isNull()) return pixmap;
    QImage image = pixmap.toImage();
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    // SourceIn keeps the alpha already in the image and takes only the colour from the fill, so
    // the black symbol acts as a stencil for the gradient.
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

// Returns a column without a parent; the layout it is added to hands it to the view, which then
// owns it.
QWidget* featureColumn(std::string_view symbol, const QString& title, const QString& detail, qreal ratio) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* icon = new QLabel;
    icon->setPixmap(featureSymbol(symbol, ratio));
    icon->setAlignment(Qt::AlignCenter);
    // The same height for each icon keeps the headings of neighbouring columns on one line,
    // whatever the size of the symbol.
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
    // With the width hint ignored and equal stretch factors, the columns share the row evenly;
    // otherwise the one with the longest text would take more.
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return column;
}

} // namespace

// WelcomeBackground

WelcomeBackground::WelcomeBackground(QWidget* parent)
    : QWidget(parent), m_clock(referenceSeconds), m_reduceMotion([] { return PluffState::shared().reduceMotion(); }) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_tick.setInterval(50); // at most 20 times a second
    connect(&m_tick, &QTimer::timeout, this, &WelcomeBackground::tick);
}

// Also serves to apply a changed setting: the view passes in an equivalent function again when the
// desktop's setting changes, just so that the timer is started or stopped.
void WelcomeBackground::setReduceMotion(std::function<bool()> reduce) {
    m_reduceMotion = std::move(reduce);
    updateTicking();
}

// Callable before the widget is shown: it is not visible then, so the timer stays off until
// showEvent comes here again.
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

// Each centre swings around a fixed fraction of the size, on sines and cosines of different
// speeds, so the two glows do not move in step. At t = 0 the sines are 0 and the cosines 1: glow A
// is at 0.3 w, 0.21 h and glow B at 0.85 w, 0.34 h, which for a width of 640 puts them at x = 192
// and x = 544.
std::pair<QPointF, QPointF> WelcomeBackground::glowCentres(double t, QSizeF size) {
    const double w = size.width(), h = size.height();
    return {QPointF(w * (0.3 + 0.08 * std::sin(0.21 * t)), h * (0.16 + 0.05 * std::cos(0.17 * t))),
            QPointF(w * (0.78 + 0.07 * std::cos(0.13 * t)), h * (0.34 + 0.06 * std::sin(0.19 * t)))};
}

// Made on the first call and shared by all backgrounds from then on, so the random grain stays the
// same until the program ends.
const QImage& WelcomeBackground::noiseTexture() {
    static const QImage noise = [] {
        QImage image(256, 256, QImage::Format_Grayscale8);
        if (image.isNull()) {
            // Even the fallback has sides of one pixel, not zero, because drawBackdrop takes
            // remainders by the tile's width and height.
            QImage empty(1, 1, QImage::Format_ARGB32_Premultiplied);
            empty.fill(Qt::transparent);
            return empty;
        }
        std::random_device device;
        std::mt19937 engine(device());
        // The range is centred on 128, the grey that overlay leaves almost unchanged, so the grain
        // lightens about as much as it darkens.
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

// Worked case: d = 100, n = 160, alpha = 41 gives an overlay of 32127 / 255 = 125, then 100 + (25
// * 41 + 127) / 255 = 104. With n = 96 the overlay is 75 and the result 96. Integer division cuts
// towards zero, so 127 is added or subtracted by the sign of the difference to round to the
// nearest level. For inputs of 0 to 255 the result lies between d and the overlay and fits a byte.
int WelcomeBackground::noiseBlend(int d, int n, int alpha) {
    // Overlay of an opaque noise value onto an opaque component, mixed in at `alpha`.
    const int overlay = 2 * d < 255 ? (2 * n * d + 127) / 255 : 255 - (2 * (255 - d) * (255 - n) + 127) / 255;
    return d + ((overlay - d) * alpha + (overlay >= d ? 127 : -127)) / 255;
}

// Holds what the picture depends on, apart from what a subclass lays over it; a change there has
// to go through invalidateBackdrop.
WelcomeBackground::BackdropKey WelcomeBackground::backdropKey() const {
    const double t = m_reduceMotion() ? 0 : m_clock();
    const auto [a, b] = glowCentres(t, size());
    // On a grid of four points: a soft glow that far across changes no colour by more than a level.
    constexpr int grid = 4;
    auto onGrid = [](QPointF p) {
        // Rounds to the nearest multiple of four: x = 193.9 becomes 192, x = 194 becomes 196.
        return QPoint(grid * int(std::lround(p.x() / grid)), grid * int(std::lround(p.y() / grid)));
    };
    return {size(), devicePixelRatioF(), isDarkPalette(palette()), onGrid(a), onGrid(b)};
}

void WelcomeBackground::invalidateBackdrop() {
    // Only the key of the finished picture is dropped. The gradient, glows and noise have their
    // own key and are used again.
    m_drawnKey.reset();
    update();
}

void WelcomeBackground::tick() {
    if (m_drawnKey && backdropKey() == *m_drawnKey) return;
    update();
}

// The reference is to the member image, which a later call may replace, so callers copy from it at
// once and do not keep it.
const QImage& WelcomeBackground::backdrop() {
    const BackdropKey key = backdropKey();
    if (!m_drawnKey || !(key == *m_drawnKey)) drawBackdrop(key);
    return m_backdrop;
}

void WelcomeBackground::drawBackdrop(const BackdropKey& key) {
    // Rounded up so that a fractional ratio leaves no uncovered edge: 501 points at 1.25 are
    // 626.25 pixels and become 627.
    const QSize pixels(int(std::ceil(key.size.width() * key.ratio)), int(std::ceil(key.size.height() * key.ratio)));
    // The glow centres are left at their defaults, so a glow that moves does not make the layers
    // below stale.
    const BackdropKey layersKey{key.size, key.ratio, key.dark, {}, {}};
    if (!m_layersKey || !(*m_layersKey == layersKey)) {
        m_layersKey = layersKey;
        // Opaque pixels throughout, so copies onto the window are plain copies.
        m_gradient = QImage(pixels, QImage::Format_RGB32);
        {
            QPainter painter(&m_gradient);
            QLinearGradient gradient(0, 0, 0, pixels.height());
            if (key.dark) {
                gradient.setColorAt(0, rgb(0.46, 0.27, 0.03));
                gradient.setColorAt(0.42, rgb(0.24, 0.14, 0.03));
                gradient.setColorAt(1, rgb(0.13, 0.09, 0.05));
            } else {
                gradient.setColorAt(0, rgb(1, 0.79, 0.34));
                gradient.setColorAt(0.42, rgb(1, 0.89, 0.60));
                gradient.setColorAt(1, rgb(1, 0.96, 0.87));
            }
            painter.fillRect(m_gradient.rect(), gradient);
        }
        // The radius is in points and the image in pixels: 260 points at a ratio of 2 make a
        // square of 1040. The colour has faded to alpha 0 at the radius, so the square's corners
        // and edges do not show.
        auto glow = [&](double radius, QColor colour) {
            const int side = int(std::ceil(2 * radius * key.ratio));
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            QRadialGradient radial(QPointF(side / 2.0, side / 2.0), radius * key.ratio);
            radial.setColorAt(0, colour);
            colour.setAlphaF(0);
            radial.setColorAt(1, colour);
            painter.fillRect(image.rect(), radial);
            return image;
        };
        m_glows[0] = glow(260, key.dark ? rgb(1, 0.62, 0.1, 0.22) : rgb(1, 0.97, 0.8, 0.6));
        m_glows[1] = glow(300, key.dark ? rgb(0.9, 0.36, 0, 0.2) : rgb(1, 0.6, 0.12, 0.3));
        // The noise tile repeats every 128 points; one value per device pixel.
        const QImage& tile = noiseTexture();
        // Steps through the tile by nearest value instead of scaling it, which would blur the
        // grain. At a screen ratio of 2 the step is 1; at 1 it is 2, so pixel x = 200 reads column
        // 400 % 256 = 144.
        const double step = tile.devicePixelRatio() / key.ratio;
        // Widened before multiplying, so the pixel count is not computed in int.
        m_noise.resize(size_t(pixels.width()) * size_t(pixels.height()));
        for (int y = 0; y < pixels.height(); ++y) {
            const uchar* row = tile.constScanLine(int(y * step) % tile.height());
            quint8* out = m_noise.data() + size_t(y) * size_t(pixels.width());
            for (int x = 0; x < pixels.width(); ++x) out[x] = row[int(x * step) % tile.width()];
        }
    }

    // A deep copy, because the glows and the noise are written into it and the plain gradient is
    // needed again for the next picture.
    m_backdrop = m_gradient.copy();
    {
        QPainter painter(&m_backdrop);
        const QPoint centres[2] = {key.glowA, key.glowB};
        for (int i = 0; i < 2; ++i) {
            const QImage& glow = m_glows[size_t(i)];
            // From the centre in points to the top left corner in pixels. Glow A at x = 192 with a
            // ratio of 2 starts at 384 - 520 = -136; what lies outside the picture is clipped.
            // Rounding to whole pixels places the glow without resampling it.
            const QPointF at = QPointF(centres[i]) * key.ratio - QPointF(glow.width() / 2.0, glow.height() / 2.0);
            drawImageInBands(painter, QRectF(at.toPoint(), glow.size()), glow, glow.rect());
        }
    }
    // The noise in overlay blend, through a table of every component against every noise value.
    static std::array<std::array<std::array<quint8, 256>, 256>, 2> tables = [] {
        // Indexed by palette, noise value and component, 128 KiB in all, filled once. The
        // opacities 0.12 and 0.16 become the alphas 31 and 41. A lookup then replaces the
        // divisions of noiseBlend for three components of every pixel.
        std::array<std::array<std::array<quint8, 256>, 256>, 2> made{};
        for (int dark = 0; dark < 2; ++dark) {
            const int a = int(std::lround(noiseOpacity(dark) * 255));
            for (int n = 0; n < 256; ++n)
                for (int d = 0; d < 256; ++d) made[size_t(dark)][size_t(n)][size_t(d)] = quint8(noiseBlend(d, n, a));
        }
        return made;
    }();
    const auto& table = tables[key.dark ? 1 : 0];
    const int width = m_backdrop.width(), height = m_backdrop.height();
    const qsizetype stride = m_backdrop.bytesPerLine();
    // Taken after the painter above has ended, and once before the loop, since bits() may detach
    // the image.
    uchar* bits = m_backdrop.bits();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
        // The noise rows are packed without padding, unlike image rows, which go by the stride.
        // Their width equals the picture's because both come from the same pixel size.
        const quint8* noise = m_noise.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            // One noise value serves red, green and blue.
            const auto& blend = table[noise[x]];
            const QRgb p = row[x];
            row[x] = qRgb(blend[size_t(qRed(p))], blend[size_t(qGreen(p))], blend[size_t(qBlue(p))]);
        }
    }
    // Set only now: the steps above count in pixels, while the painter below is to count in
    // points, as paintOverBackground expects.
    m_backdrop.setDevicePixelRatio(key.ratio);
    {
        QPainter painter(&m_backdrop);
        painter.setRenderHint(QPainter::Antialiasing);
        // Comes after the noise, so what a subclass draws gets no grain.
        paintOverBackground(painter, key.dark);
    }
    m_drawnKey = key;
    ++m_backdropDraws;
}

void WelcomeBackground::paintEvent(QPaintEvent* event) {
    // Fetched before the painter opens on the widget, as this may compose a whole new picture.
    const QImage& image = backdrop();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect area = event->rect();
    const qreal ratio = image.devicePixelRatio();
    // The target is in points, the source in pixels: an area at 10, 20 of 100 × 50 points reads
    // 20, 40 and 200 × 100 pixels at a ratio of 2.
    drawImageInBands(painter, area, image, QRectF(area.topLeft() * ratio, area.size() * ratio));
}

// WelcomeView

WelcomeView::WelcomeView(const WelcomeOptions& options, std::function<void()> close, QWidget* parent)
    : WelcomeBackground(parent), m_stage(new WelcomeStage), m_getStarted(new QPushButton(tr("Get Started"))) {
    if (options.clock) setClock(options.clock);
    // A function given in the options stands in for the desktop's setting altogether, so its
    // change signal is not connected.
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
    m_stage->installEventFilter(this);
    // The stage copies its part of the backdrop under each frame instead of having the window
    // paint beneath it.
    m_stage->setBackdrop([this](QPainter& painter, const QRect& area) {
        const QImage& image = backdrop();
        const qreal ratio = image.devicePixelRatio();
        // The area is in the stage's own coordinates and the picture in the view's. With the stage
        // at x = 36, its left edge reads from x = 36 of the picture.
        const QRect inView = area.translated(m_stage->pos());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        drawImageInBands(painter, area, image, QRectF(inView.topLeft() * ratio, inView.size() * ratio));
        // Source would overwrite instead of blend, so the painter goes back to the usual mode for
        // whatever the stage draws next.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    });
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
    // The corner radius below is half this height, which gives round ends: a text height of 20
    // makes a button of 36 with a radius of 18.
    const int buttonHeight = QFontMetrics(headline).height() + 16;
    m_getStarted->setFixedHeight(buttonHeight);
    // Twice 14 is the side padding of the style sheet below and has to change with it; 24 is extra
    // room.
    m_getStarted->setMinimumWidth(QFontMetrics(headline).horizontalAdvance(m_getStarted->text()) + 2 * 14 + 24);
    const QColor accent = accentColor();
    m_getStarted->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px;"
                                               " padding: 0 14px; } QPushButton:pressed { background: %3; }")
                                    .arg(accent.name(), QString::number(buttonHeight / 2), accent.darker(115).name()));
    m_getStarted->setDefault(true);
    // The function must not be empty, as calling an empty std::function throws.
    connect(m_getStarted, &QPushButton::clicked, this, [close] { close(); });
    layout->addWidget(m_getStarted, 0, Qt::AlignHCenter);

    // Return and the keypad's Enter are separate keys in Qt. Both go through the button's click,
    // so they close the window by the same route as the mouse.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, m_getStarted, &QPushButton::click);
    }
    // Must stay last: the height follows from everything added above. Wrapped labels make it
    // depend on the width; a layout without such a dependency reports -1, and its size hint is
    // used instead.
    setFixedHeight(layout->totalHeightForWidth(width) > 0 ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height());
}

bool WelcomeView::eventFilter(QObject* watched, QEvent* event) {
    // The stage's glow is part of the backdrop: it follows the stage.
    if (watched == m_stage && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) invalidateBackdrop();
    // The event is only observed here and still reaches the stage.
    return WelcomeBackground::eventFilter(watched, event);
}

void WelcomeView::paintOverBackground(QPainter& painter, bool dark) {
    // The stage's glow stands still: drawn once per appearance and pixel ratio, then only placed.
    const qreal ratio = painter.device()->devicePixelRatioF();
    QImage& glow = m_stageGlow[dark ? 1 : 0];
    if (glow.isNull() || glow.devicePixelRatio() != ratio) {
        // Grown outwards to whole points, so that no edge of the glow is cut off.
        const QRect area = m_stage->glowRect().toAlignedRect();
        glow = QImage(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        glow.setDevicePixelRatio(ratio);
        glow.fill(Qt::transparent);
        QPainter glowPainter(&glow);
        // Moves the glow's top left corner to the image's origin; the drawing below adds the same
        // offset back, together with the stage's position.
        glowPainter.translate(-area.topLeft());
        m_stage->paintGlow(glowPainter, dark);
    }
    drawImageInBands(painter, QRectF(m_stage->pos() + m_stage->glowRect().toAlignedRect().topLeft(), glow.deviceIndependentSize()),
                     glow, glow.rect());
}

// WelcomeController

WelcomeController& WelcomeController::shared() {
    // Never deleted, so its destructor cannot run during static teardown, when the QApplication a
    // window needs is already gone.
    static auto* controller = new WelcomeController;
    return *controller;
}

std::shared_ptr<WelcomeScreen> WelcomeController::shellService() {
    // Shares the pointer without owning it: the owner is empty, so releasing the last copy deletes
    // nothing. This relies on the shared controller living until the program ends.
    return std::shared_ptr<WelcomeScreen>(std::shared_ptr<void>(), &shared());
}

WelcomeController::WelcomeController(WelcomeOptions options, QObject* parent) : QObject(parent), m_options(std::move(options)) {
    // These two are filled in once and can be called without a check; the settings and the main
    // window are looked up at each use.
    if (!m_options.timers) m_options.timers = &TimerSource::qt();
    if (!m_options.isTestRun) m_options.isTestRun = [] { return isTestRun(); };
}

// The window has no parent that would delete it. If it is already gone, the guarded pointer is
// null and nothing happens.
WelcomeController::~WelcomeController() { delete m_window; }

UserDefaults& WelcomeController::defaults() const { return m_options.defaults ? *m_options.defaults : UserDefaults::shared(); }

QWidget* WelcomeController::mainWindow() const {
    if (m_options.mainWindow) return m_options.mainWindow();
    AppDelegate* delegate = AppDelegate::shared();
    return delegate ? delegate->scenes().visibleMainWindow() : nullptr;
}

WelcomeView* WelcomeController::view() const { return m_window ? m_window->findChild<WelcomeView*>() : nullptr; }

void WelcomeController::showIfFirstLaunch(long long launchCount) {
    if (defaults().read(welcomeWindowShownKey)) return;
    // Written before the launch count is looked at, so an installation on, say, launch 3 is marked
    // too and stops at the line above from then on.
    defaults().write(welcomeWindowShownKey, true);
    if (launchCount != 0 || m_options.isTestRun()) return;
    // The timer is made once and kept in a member, since the callback has to outlast this call.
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
    // The flags are changed before the first show, because changing them on a visible window hides
    // it.
    window->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new WelcomeView(m_options, [guarded = QPointer<EscapeClosableWindow>(window)] {
        if (guarded) guarded->close();
    });
    layout->addWidget(view);
    // Relies on the view having fixed its own width and height in its constructor.
    window->setFixedSize(view->size());
    dropWhenClosed(*window, m_window);
    centreWindow(*window, mainWindow());
    m_window = window;
    bringForward(*window);
    // The controller is the context object, so the call is dropped if the controller goes first;
    // the guarded pointer covers a window closed in the meantime.
    QTimer::singleShot(0, this, [this, guarded = QPointer<EscapeClosableWindow>(window)] {
        if (guarded) centreWindow(*guarded, mainWindow());
    });
}

} // namespace pluff

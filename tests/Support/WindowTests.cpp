/*
 * Prepares the surroundings that window tests run in, then measures what their widgets show. A
 * global test environment sets up a scratch home before the first test, and widgetsApp() makes
 * sure of that home before it creates the application. Pictures are taken only once the layout has
 * come to rest; the pixel helpers then work on areas in image pixels, which areaOf() derives from
 * widget positions. The checks for overlapping and squeezed controls share one list of the
 * innermost visible widgets, and work on geometry alone.
 */
#include "tests/Support/WindowTests.h"

#include "Pluff/App/Widgets/ApplicationSetup.h"
#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QAbstractButton>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include <algorithm>

namespace pluff::test {

namespace {

// Stays empty when the home was given from outside, so the reset after the last test removes only
// a folder made here.
std::unique_ptr<ScratchDir>& scratchFolder() {
    static std::unique_ptr<ScratchDir> folder;
    return folder;
}

// Made before any test runs, so nothing reads the real home first; removed after the last, once
// the background work has ended, as the program's does when its event loop ends.
class ScratchHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { scratchHome(); }
    void TearDown() override {
        finishBackgroundWork();
        scratchFolder().reset();
    }
};

// Registered while static objects are initialised, which comes before main() can start the tests.
// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new ScratchHomeEnvironment);

} // namespace

const std::filesystem::path& scratchHome() {
    // Runs once, on the first call from whichever side comes first. The path is never deleted, so
    // the reference handed out stays valid even after the folder itself has been removed.
    static const auto* home = [] {
        // A run that goes on from an earlier one (a second start of the program) is given its
        // home, which it keeps.
        std::filesystem::path root;
        if (const char* given = std::getenv(givenHomeVariable); given && *given) {
            root = given;
        } else {
            scratchFolder() = std::make_unique<ScratchDir>();
            root = scratchFolder()->path();
        }
        for (const char* name : {"config", "data", "cache", "runtime", "tmp"}) std::filesystem::create_directories(root / name);
        ::chmod((root / "runtime").c_str(), 0700);
        // These must be set before the application object exists, because Qt and the program look
        // up their folders through them. Child processes inherit them too.
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        setenv(testRunVariable, "1", 1);
        // Points at a socket path that is not created here, so a client of the session bus fails
        // to connect instead of reaching the desktop's own bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
        return new std::filesystem::path(root);
    }();
    return *home;
}

// The application is made on the first call and never deleted. Its argc and argv are static
// because QApplication keeps referring to them for as long as it lives.
QApplication& widgetsApp() {
    static QApplication* app = [] {
        scratchHome();
        static int argc = 1;
        static char name[] = "pluff-window-tests";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        configureApplication(*made);
        return made;
    }();
    return *app;
}

void settleLayout(QWidget& widget) {
    QWidget& window = *widget.window();
    // The window and every widget below it are compared, not just the one asked for, since a
    // change elsewhere in the window can still move it.
    const auto geometries = [&] {
        std::vector<QRect> all{window.geometry()};
        for (const QWidget* child : window.findChildren<QWidget*>()) all.push_back(child->geometry());
        return all;
    };
    widgetsApp().processEvents();
    // A layout request travels up one parent per turn of the event loop: settled when two turns
    // in a row move nothing.
    auto last = geometries();
    // Any movement sets the count of quiet turns back to 0: moved, still, still ends after three
    // turns. The limit of 50 keeps a window that never rests, such as one with an animation, from
    // hanging the test.
    for (int turn = 0, still = 0; turn < 50 && still < 2; ++turn) {
        widgetsApp().processEvents();
        auto now = geometries();
        still = now == last ? still + 1 : 0;
        last = std::move(now);
    }
}

QImage picture(QWidget& widget) {
    settleLayout(widget);
    // RGB32 has no alpha, so the pixel helpers read plain opaque colours whatever format the grab
    // had.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The difference between the lightest and darkest grey in the area: greys from 40 to 200 give 160,
// a flat area gives 0. An area wholly outside the image also gives 0, so that result alone does
// not prove that something flat was seen.
int greySpread(const QImage& image, const QRect& area) {
    const QRect r = area.intersected(image.rect());
    int low = 255, high = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            low = std::min(low, grey);
            high = std::max(high, grey);
        }
    return r.isEmpty() ? 0 : high - low;
}

// Averages a square of 5 by 5 pixels around the centre, so a single odd pixel hardly counts. At
// the image's edge the square is clipped, and the sum is divided by the pixels that are left.
int greyAt(const QImage& image, const QRect& area) {
    const QRect r = QRect(area.center() - QPoint(2, 2), QSize(5, 5)).intersected(image.rect());
    if (r.isEmpty()) return 0;
    int sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) sum += qGray(image.pixel(x, y));
    return sum / (r.width() * r.height());
}

// Widgets are measured in logical pixels, the picture in device pixels. At a ratio of 2, a widget
// at (10, 20) of size 30×40 covers (20, 40) and 60×80 in the picture. `widget` must be `window` or
// lie below it, as mapTo() requires.
QRect areaOf(const QImage& picture, const QWidget& window, const QWidget& widget) {
    const qreal ratio = picture.devicePixelRatio();
    const QRect r(widget.mapTo(&window, QPoint()), widget.size());
    return QRect((QPointF(r.topLeft()) * ratio).toPoint(), (QSizeF(r.size()) * ratio).toSize());
}

// `rect` is in the widget's own coordinates. Fractions are widened outwards to whole pixels, so
// nothing of it is lost: at a ratio of 1.5, x 1 and width 3 become 1.5 to 6, which covers pixel
// columns 1 to 5.
QRect areaOf(const QImage& picture, const QWidget& window, const QWidget& widget, const QRectF& rect) {
    const qreal ratio = picture.devicePixelRatio();
    const QRectF r = rect.translated(widget.mapTo(&window, QPoint()));
    return QRectF(r.topLeft() * ratio, r.size() * ratio).toAlignedRect().intersected(picture.rect());
}

// A share from 0 to 1, over the part of the area inside the image; each accepted pixel adds 1.
// With no such part it is 0.
double shareOf(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test) {
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty()) return 0;
    int accepted = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) accepted += test(QColor(image.pixel(x, y)));
    return double(accepted) / (double(r.width()) * r.height());
}

// Each channel is averaged by itself and rounded down. An area outside the image gives an invalid
// QColor, which a caller can tell from black with isValid().
QColor meanColor(const QImage& image, const QRect& area) {
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty()) return {};
    qint64 red = 0, green = 0, blue = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
        }
    const qint64 count = qint64(r.width()) * r.height();
    return QColor(int(red / count), int(green / count), int(blue / count));
}

// Each channel must be within the tolerance by itself; alpha is not compared.
bool nearColor(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QRect inkBounds(const QImage& image, const QRect& area, int contrast) {
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty()) return {};
    int counts[256] = {};
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[qGray(image.pixel(x, y))];
    // The most frequent grey is taken as the background, the darkest one on a tie. With a ground
    // of 240 and a contrast of 30, pixels darker than 210 count as ink. This holds only where the
    // background covers more pixels than any single grey of the drawing.
    const int ground = int(std::max_element(std::begin(counts), std::end(counts)) - std::begin(counts));
    // Starts null, and uniting a null rectangle with a pixel gives just that pixel; an area
    // without ink therefore answers a null rectangle.
    QRect ink;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - ground) > contrast) ink |= QRect(x, y, 1, 1);
    return ink;
}

// The text must fit by its advance and also come back unchanged from Qt's own eliding, the step
// that would shorten it on screen.
bool fitsWhole(const QFontMetrics& metrics, const QString& text, int width) {
    return metrics.horizontalAdvance(text) <= width && metrics.elidedText(text, Qt::ElideMiddle, width) == text;
}

std::vector<std::pair<QWidget*, QRect>> shownControls(QWidget& root) {
    std::vector<std::pair<QWidget*, QRect>> controls;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // isVisibleTo() asks whether the widget would show if `root` did, so `root` itself need
        // not be on screen. Child windows such as dialogs have a place of their own and are left
        // out.
        if (!widget->isVisibleTo(&root) || widget->isWindow()) continue;
        const auto inside = widget->findChildren<QWidget*>();
        // A widget with a visible widget inside is a container; counting it would make it overlap
        // everything it holds.
        if (std::any_of(inside.begin(), inside.end(), [&](QWidget* child) { return child->isVisibleTo(&root); }))
            continue;
        controls.push_back({widget, QRect(widget->mapTo(&root, QPoint()), widget->size())});
    }
    return controls;
}

namespace {
// The object name if there is one, otherwise the class and the text shown, such as QPushButton
// "OK", so a failure message points to the control.
std::string nameOf(const QWidget& widget) {
    if (!widget.objectName().isEmpty()) return widget.objectName().toStdString();
    std::string name = widget.metaObject()->className();
    const QVariant text = widget.property("text");
    if (text.isValid() && !text.toString().isEmpty()) name += " \"" + text.toString().toStdString() + "\"";
    return name;
}
} // namespace

std::vector<std::string> overlappingControls(QWidget& root) {
    const auto controls = shownControls(root);
    std::vector<std::string> overlaps;
    // Starting j after i compares each pair once and no control with itself. Neighbours that
    // merely touch do not intersect: one at x 0 of width 10 ends at pixel 9, and the next may
    // start at 10.
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            if (controls[i].second.intersects(controls[j].second))
                overlaps.push_back(nameOf(*controls[i].first) + " over " + nameOf(*controls[j].first));
    return overlaps;
}

std::vector<std::string> squeezedControls(QWidget& root) {
    std::vector<std::string> squeezed;
    for (const auto& [widget, area] : shownControls(root)) {
        QSize need = widget->minimumSizeHint();
        // A minimum set on the widget takes the place of its hint, as in Qt's layouts, even when
        // it is the smaller of the two.
        if (widget->minimumWidth() > 0) need.setWidth(widget->minimumWidth());
        if (widget->minimumHeight() > 0) need.setHeight(widget->minimumHeight());
        // Wrapped text needs the height of its lines at the width it has.
        if (widget->hasHeightForWidth()) need.setHeight(widget->heightForWidth(widget->width()));
        // An Ignored policy tells the layout to disregard the size hint, so falling short of it in
        // that direction is no squeeze.
        const QSizePolicy policy = widget->sizePolicy();
        const bool narrow = policy.horizontalPolicy() != QSizePolicy::Ignored && widget->width() < need.width();
        const bool low = policy.verticalPolicy() != QSizePolicy::Ignored && widget->height() < need.height();
        if (narrow || low)
            squeezed.push_back(nameOf(*widget) + " " + std::to_string(widget->width()) + "×" +
                               std::to_string(widget->height()) + " of at least " + std::to_string(need.width()) + "×" +
                               std::to_string(need.height()));
    }
    return squeezed;
}

// True only if the whole control fits in the viewport after scrolling, so one larger than the
// viewport fails. The area is left scrolled to where the control was sought.
bool reachableByScrolling(QScrollArea& area, QWidget& control) {
    area.ensureWidgetVisible(&control, 0, 0);
    QCoreApplication::processEvents();
    const QRect shown(control.mapTo(area.viewport(), QPoint()), control.size());
    return area.viewport()->rect().contains(shown);
}

std::filesystem::path saveScreenshot(QWidget& widget, const std::string& name) {
    settleLayout(widget);
    const QImage image = widget.grab().toImage();
    const auto path = outputDir() / (name + ".png");
    // Both checks let the test go on after a failure, and the path is returned even if no picture
    // was written there.
    EXPECT_FALSE(image.isNull()) << name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
    return path;
}

// Call this before the code that opens the box: exec() blocks its caller, and the timer then fires
// inside it. The timer keeps looking until a visible box with this object name appears.
void answerMessageBox(const QString& objectName, const QString& button, std::function<void(QMessageBox&)> seen) {
    // Looked for on every turn of the box's own event loop; stopped at once, so a later box never
    // meets this answer.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, objectName, button, seen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || box->objectName() != objectName) continue;
            // Stopped before `seen` and the click, since either may run events and would otherwise
            // let the timer answer a second time.
            poll->stop();
            poll->deleteLater();
            if (seen) seen(*box);
            // The text must match exactly, including any '&' that marks a shortcut. If no button
            // matches, the box stays open and unanswered.
            for (QAbstractButton* choice : box->buttons())
                if (choice->text() == button) choice->click();
            return;
        }
    });
    poll->start(10);
}

// Rich text is reduced to what a reader sees, so "<b>Save</b>" gives "Save". Zero-width spaces,
// which allow line breaks but are invisible, are dropped so that the result compares equal to the
// plain words.
QString toolTipShows(const QString& toolTip) {
    QString shown = Qt::mightBeRichText(toolTip) ? QTextDocumentFragment::fromHtml(toolTip).toPlainText() : toolTip;
    return shown.remove(QChar(0x200B));
}

} // namespace pluff::test

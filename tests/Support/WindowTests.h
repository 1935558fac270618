#pragma once
// Support for the window tests (pluff_add_window_test): one QApplication set up as the window
// program sets up its own (Fusion style, names), on Qt's offscreen platform, and screenshots
// written to the test's output folder.
//
// Every window test executable runs in a scratch home: XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, XDG_RUNTIME_DIR and TMPDIR point into a folder made for the run (settings,
// presets, the single-instance socket, session folders and working copies stay there), no
// session bus is reachable unless
// a test starts its own, and the test-run variable (AppInfo.h) is set.

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QImage>

class QMessageBox;
class QScrollArea;

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pluff::test {

QApplication& widgetsApp();

// Runs the event loop until the layouts of the widget's window have settled (nothing in it moves
// or resizes from one turn to the next).
void settleLayout(QWidget& widget);

// Lays out and draws the widget (its window when it is one) and writes it as PNG into
// outputDir() / (name + ".png"); answers the path.
std::filesystem::path saveScreenshot(QWidget& widget, const std::string& name);

// Answers the message box with that object name when it shows (modal, in the event loop it runs
// itself) by clicking the button titled `button`, once, after handing the box to `seen`.
void answerMessageBox(const QString& objectName, const QString& button,
                      std::function<void(QMessageBox&)> seen = {});

// The text a tooltip shows: what Qt reads as markup, read as Qt reads it (break opportunities in
// long words left out).
QString toolTipShows(const QString& toolTip);

// The widget drawn as saveScreenshot draws it, in 32-bit RGB, at device pixels.
QImage picture(QWidget& widget);
// The spread of grey levels (0…255) in `area` of the picture (device pixels): how far its darkest
// and lightest points lie apart, so that text or a symbol drawn there shows against its ground.
int greySpread(const QImage& picture, const QRect& area);
// The grey level (0…255) at the middle of `area`, averaged over a few pixels.
int greyAt(const QImage& picture, const QRect& area);

// Where `widget` lies in `picture`, a picture of `window` (device pixels); with `rect`, where that
// rectangle of the widget's own coordinates lies.
QRect areaOf(const QImage& picture, const QWidget& window, const QWidget& widget);
QRect areaOf(const QImage& picture, const QWidget& window, const QWidget& widget, const QRectF& rect);
// The share (0…1) of the pixels in `area` that `test` accepts; none in an empty area.
double shareOf(const QImage& picture, const QRect& area, const std::function<bool(QColor)>& test);
// The mean colour of `area`.
QColor meanColor(const QImage& picture, const QRect& area);
// Whether two colours lie within `tolerance` of each other in every channel.
bool nearColor(QColor a, QColor b, int tolerance = 24);
// The share (0…1) of the pixels in `area` drawn in `color` (give or take `tolerance`).
inline double shareNear(const QImage& picture, const QRect& area, QColor color, int tolerance = 24) {
    return shareOf(picture, area, [&](QColor c) { return nearColor(c, color, tolerance); });
}
// Whether the ground at the middle of `area` is drawn in `color` (give or take `tolerance`).
inline bool drawnIn(const QImage& picture, const QRect& area, QColor color, int tolerance = 24) {
    return nearColor(meanColor(picture, QRect(area.center() - QPoint(2, 2), QSize(5, 5))), color, tolerance);
}
// The bounds of what is drawn in `area` against its ground (its commonest grey): the pixels whose
// grey lies more than `contrast` from that. Empty when nothing stands out.
QRect inkBounds(const QImage& picture, const QRect& area, int contrast = 60);
// Whether `text` is drawn whole, not elided, in `width` with `metrics`: how a label checks that it
// fits the rectangle it is given.
bool fitsWhole(const QFontMetrics& metrics, const QString& text, int width);
// Whether the ground at the middle of `area` is dark (a dark theme's) rather than light.
inline bool drawnDark(const QImage& picture, const QRect& area) { return greyAt(picture, area) < 128; }

// The controls under `root` as they are laid out: every visible widget inside it that holds no
// visible widget of its own (a label, a button, a box, a field), with its rectangle in `root`'s
// coordinates, in the order of the widget tree.
std::vector<std::pair<QWidget*, QRect>> shownControls(QWidget& root);
// Every pair of those controls whose rectangles overlap, as "<one> over <other>" (object names, or
// class names and texts): empty when no control lies over another.
std::vector<std::string> overlappingControls(QWidget& root);
// The controls under `root` laid out smaller than they draw whole: below their minimum size (or
// size hint), or lower than their wrapped text at their width, unless their size policy ignores
// it; as "<name> <w>×<h> of at least <w>×<h>". Empty when every control has its room.
std::vector<std::string> squeezedControls(QWidget& root);
// Whether `control`, inside `area`, can be brought wholly into the area's view by scrolling:
// scrolls there and answers whether the control then lies inside the viewport.
bool reachableByScrolling(QScrollArea& area, QWidget& control);

// The scratch home of this run: a new folder, removed after the last test, or the folder the
// environment variable below names, which stays (a later run of the program goes on in it).
inline constexpr const char* givenHomeVariable = "PLUFF_TEST_HOME";
const std::filesystem::path& scratchHome();

} // namespace pluff::test

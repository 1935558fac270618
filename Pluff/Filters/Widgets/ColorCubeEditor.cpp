/*
 * Shows and edits a colour look-up table filter and a colour grade filter. The filter holds the
 * values: a control writes a change into it, and the filter's changed signal leads to refresh,
 * which rereads the parameters into the controls. The grade editor ties each slider to one value
 * through an accessor that serves both reading and writing, and a control being dragged is left
 * alone during a refresh. Table files are parsed on the import queue, then handed to the filter on
 * the main thread. Filters are held by QPointer, since they may be gone before a widget, dialog or
 * queued import is finished.
 */
#include "Pluff/Filters/Widgets/ColorCubeEditor.h"

#include "Pluff/Filters/ColorGradeCompiler.h"
#include "Pluff/Filters/OVFilterColorCube.h"
#include "Pluff/Filters/OVFilterColorGrade.h"
#include "Pluff/Filters/Widgets/FilterEditorControls.h"
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Runtime/OperationQueue.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>

namespace pluff {

namespace {

// The size is relative to the font the widget has now, so the editors call useSmallSize first: 13
// points become 11, and the caption then gets 11 × 10 / 13, about 8.5.
QFont captionFont(const QWidget& widget) {
    QFont font = widget.font();
    font.setPointSizeF(font.pointSizeF() * 10 / 13);
    return font;
}

// A row without a label holding the button at its leading edge.
QWidget* buttonRow(QPushButton* button) {
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    layout->addStretch();
    return new ActionField(QString(), 96, content);
}

QLabel* secondaryLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Scales the current font rather than setting a fixed size, so a second call on the same widget
// would shrink it again.
void useSmallSize(QWidget& widget) {
    QFont small = widget.font();
    small.setPointSizeF(small.pointSizeF() * 11 / 13);
    widget.setFont(small);
}

QString degreesText(double value) {
    // The bound keeps llround within what a long long can hold; NaN, infinities and larger
    // magnitudes show a dash instead. 179.5 reads "180°" and -0.4 reads "0°".
    if (!std::isfinite(value) || std::abs(value) > 1e15) return QStringLiteral("\u2014");
    return QStringLiteral("%1°").arg(static_cast<long long>(std::llround(value)));
}

// MARK: Colour cube

ColorCubeEditor::ColorCubeEditor(OVFilterColorCube& filter, QWidget* parent)
    : QWidget(parent), m_filter(&filter), m_title(new QLabel), m_size(new QLabel),
      m_import(new QPushButton(tr("Import .cube File…"))) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    useSmallSize(*this);
    m_title->setFont(captionFont(*this));
    m_size->setFont(captionFont(*this));
    m_title->setTextFormat(Qt::PlainText);
    rows->addWidget(new ActionField(tr("LUT"), 96, m_title));
    rows->addWidget(new ActionField(tr("Size"), 96, m_size));
    rows->addWidget(buttonRow(m_import));
    connect(m_import, &QPushButton::clicked, this, &ColorCubeEditor::chooseFile);
    connect(&filter, &OVFilter::changed, this, &ColorCubeEditor::refresh);
    refresh();
}

void ColorCubeEditor::refresh() {
    if (!m_filter) return;
    const ColorCubeParams params = m_filter->params();
    // Only an identity table without a title reads as "None"; an identity table that carries a
    // title still shows that title.
    const bool none = params.cube.isIdentity() && params.title.empty();
    m_title->setForegroundRole(none ? QPalette::PlaceholderText : QPalette::WindowText);
    const QString title = none ? tr("None") : QString::fromStdString(params.title);
    m_title->setToolTip(none ? QString() : shownToolTip(title));
    // The text is cut in the middle to the label's present width, with a floor of 40 for a label
    // that is still narrower. The tool tip is built from the uncut title.
    m_title->setText(m_title->fontMetrics().elidedText(shownLine(title), Qt::ElideMiddle, std::max(40, m_title->width())));
    const QString n = QString::number(params.cube.size());
    //: The size of a colour look-up table, n × n × n.
    m_size->setText(tr("%1 × %2 × %3").arg(n, n, n));
}

void ColorCubeEditor::chooseFile() {
    if (m_filter) importColorCubeFile(this, *m_filter);
}

void ColorCubeEditor::importFile(const QString& path, std::function<void(bool imported)> done) {
    if (m_filter) importColorCubeFileAt(this, *m_filter, path, std::move(done));
}

void importColorCubeFile(QWidget* over, OVFilterColorCube& filter, std::function<void(bool imported)> done) {
    auto* dialog = new QFileDialog(over ? over->window() : nullptr, QCoreApplication::translate("ColorCubeEditor", "Import LUT"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QCoreApplication::translate("ColorCubeEditor", "Color look-up tables (*.cube)"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(over ? Qt::WindowModal : Qt::ApplicationModal);
    // The dialog is opened without blocking, so the filter and the widget can be destroyed while
    // it is up. The handler therefore holds guarded pointers, which turn null, rather than the
    // reference and the raw pointer passed in.
    QPointer<OVFilterColorCube> target(&filter);
    QPointer<QWidget> alertOver(over);
    // finished arrives for acceptance and cancellation alike, so `done` hears false on a cancel
    // too. The dialog deletes itself on close, which is why the chosen files are read inside the
    // handler.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, target, alertOver, done](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty() || !target) {
            if (done) done(false);
            return;
        }
        importColorCubeFileAt(alertOver, *target, chosen.front(), done);
    });
    dialog->open();
}

void importColorCubeFileAt(QWidget* over, OVFilterColorCube& filter, const QString& path,
                           std::function<void(bool imported)> done) {
    if (path.isEmpty()) {
        if (done) done(false);
        return;
    }
    QPointer<OVFilterColorCube> target(&filter);
    QPointer<QWidget> alertOver(over);
    // The job owns a copy of the path and of `done`, because this function returns before the file
    // is read. The guarded pointers are merely carried through the queue and tested in the
    // main-thread step.
    OperationQueue::serialImport().addOperation([target, alertOver, done, file = std::filesystem::path(path.toStdString())] {
        CubeImport imported = importCubeFile(file);
        // The lambda is mutable so that the parsed table can be moved out of its capture into the
        // filter; a const capture would be copied.
        runOnMainThread([target, alertOver, done, imported = std::move(imported)]() mutable {
            // The parse failure is copied before `imported` is moved away. A living filter then
            // replaces it with its own verdict; with the filter gone, a parse failure is still
            // reported, and `done` hears false in either case.
            std::optional<CubeImport::Failure> failure = imported.failure;
            if (target) failure = target->take(std::move(imported));
            if (failure)
                showWarningAlert(alertOver, QString::fromStdString(failure->message),
                                 QString::fromStdString(failure->informativeText));
            if (done) done(target && !failure);
        });
    });
}

QWidget* makeColorCubeEditor(OVFilter& filter) { return new ColorCubeEditor(static_cast<OVFilterColorCube&>(filter)); }

// MARK: Tone curve

ToneCurveControl::ToneCurveControl(QWidget* parent) : QWidget(parent) {
    setFixedSize(180, 180);
    setAccessibleName(tr("Tone Curve"));
}

// Replaces the points without emitting pointsEdited, so loading the filter's curve does not write
// it back. A drag whose index no longer exists is dropped, since dragTo indexes the vector without
// a check.
void ToneCurveControl::setPoints(std::vector<ColorGradeParameters::Point> points) {
    m_points = std::move(points);
    if (m_dragging && *m_dragging >= m_points.size()) m_dragging.reset();
    update();
}

QPointF ToneCurveControl::position(const ColorGradeParameters::Point& point) const {
    // Widget y grows downwards, hence 1 − y. In the 180 × 180 graph the point (0.25, 0.75) lands
    // at (45, 45).
    return {point.x * width(), (1 - point.y) * height()};
}

void ToneCurveControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    auto withAlpha = [](QColor color, double alpha) {
        color.setAlphaF(float(alpha));
        return color;
    };
    // The half-pixel inset centres the one-pixel frame on the outermost pixels, so it is not half
    // cut off at the widget's edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillRect(rect(), withAlpha(palette().color(QPalette::Base), 0.5));
    painter.setPen(QPen(withAlpha(secondary, 0.2), 1));
    for (int i = 1; i < 4; ++i) {
        painter.drawLine(QPointF(width() * i / 4.0, 0), QPointF(width() * i / 4.0, height()));
        painter.drawLine(QPointF(0, height() * i / 4.0), QPointF(width(), height() * i / 4.0));
    }
    QPen dashed(withAlpha(secondary, 0.35), 1);
    dashed.setDashPattern({3, 3});
    painter.setPen(dashed);
    painter.drawLine(QPointF(0, height()), QPointF(width(), 0));

    // The line is evaluated from the normalized points, while the handles further down are drawn
    // from the stored ones. 65 samples give 64 segments, each just under 3 pixels wide in the
    // 180-pixel graph.
    const ColorGradeCompiler::ToneCurve curve(ColorGradeParameters::normalizedCurve(m_points));
    QPainterPath path;
    for (int i = 0; i <= 64; ++i) {
        const double x = i / 64.0;
        const QPointF point = position(ColorGradeParameters::Point{x, curve.value(x)});
        if (i == 0) path.moveTo(point);
        else path.lineTo(point);
    }
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1.5));
    painter.drawPath(path);

    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        if (!std::isfinite(m_points[i].x) || !std::isfinite(m_points[i].y)) continue;
        // An empty optional never equals an index, so without a drag no handle is highlighted.
        painter.setBrush(m_dragging == i ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText));
        painter.drawEllipse(position(m_points[i]), handle / 2, handle / 2);
    }
    painter.setPen(QPen(withAlpha(secondary, 0.4), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bounds);
}

void ToneCurveControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF start = event->position();
    m_dragging.reset();
    if (!m_points.empty()) {
        std::size_t nearest = 0;
        double distance = INFINITY;
        for (std::size_t i = 0; i < m_points.size(); ++i) {
            const double d = QLineF(position(m_points[i]), start).length();
            // A point with a non-finite coordinate is never picked: its distance is NaN or
            // infinite, and both fail this strict comparison against a start of INFINITY.
            if (d < distance) {
                distance = d;
                nearest = i;
            }
        }
        if (distance <= 1.5 * handle) m_dragging = nearest;
    }
    if (!m_dragging) {
        if (m_points.size() >= 8) return;
        const ColorGradeParameters::Point added{std::clamp(start.x() / width(), 0.0, 1.0),
                                                std::clamp(1 - start.y() / height(), 0.0, 1.0)};
        const auto after = std::find_if(m_points.begin(), m_points.end(), [&](const auto& p) { return p.x > added.x; });
        // A new point needs a neighbour on each side. Past the last point there is no `after`, and
        // before the first one std::prev below would step outside the vector. With ends at 0 and
        // 1, a press at x = 1 finds nothing greater and is refused.
        if (after == m_points.end() || after == m_points.begin()) return;
        // With a neighbour at 0.5, a press at pixel 92 of 180 gives about 0.511, and that gap of
        // 0.011 is refused. Accepted gaps leave room for the 0.01 margins that dragTo keeps. The
        // negated form also refuses NaN.
        if (!(std::abs(added.x - after->x) > 0.02 && std::abs(added.x - std::prev(after)->x) > 0.02)) return;
        // Inserting may reallocate the vector and invalidates `after`, so the drag index is taken
        // from the returned iterator.
        const auto inserted = m_points.insert(after, added);
        m_dragging = std::size_t(inserted - m_points.begin());
    }
    // A press is already an edit: a picked handle jumps to the cursor and pointsEdited goes out
    // before the mouse moves.
    dragTo(start);
}

void ToneCurveControl::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) dragTo(event->position());
}

void ToneCurveControl::mouseReleaseEvent(QMouseEvent*) {
    if (!m_dragging) return;
    // Nothing is emitted here because dragTo has already sent the last position; the repaint
    // removes the highlight.
    m_dragging.reset();
    update();
}

void ToneCurveControl::dragTo(const QPointF& location) {
    // Must be called with a drag in progress, as the optional is read unchecked. Locations outside
    // the widget are clamped, so a drag that leaves the graph runs along its edge.
    const std::size_t index = *m_dragging;
    double x = std::clamp(location.x() / width(), 0.0, 1.0);
    const double y = std::clamp(1 - location.y() / height(), 0.0, 1.0);
    if (index == 0) x = 0;
    else if (index + 1 == m_points.size()) x = 1;
    else {
        // Keeping x between the neighbours preserves the ascending order that the insertion search
        // relies on, so the index stays valid for the whole drag. Between neighbours at 0.4 and
        // 0.6, x is held to 0.41 to 0.59.
        x = std::max(x, m_points[index - 1].x + 0.01);
        x = std::min(x, m_points[index + 1].x - 0.01);
    }
    m_points[index] = {x, y};
    update();
    emit pointsEdited(m_points);
}

// MARK: Colour grade

namespace {

using Grade = ColorGradeParameters;

// A 10-point square of the hue (saturation 0.8, brightness 0.9).
void showHue(QLabel& swatch, double hue) {
    // The inner fmod can be negative, so a turn is added and the result wrapped again: −30 gives
    // −0.083, then 0.917, which is 330°. A non-finite hue is shown as 0.
    const double turn = std::isfinite(hue) ? std::fmod(std::fmod(hue / 360, 1) + 1, 1) : 0;
    swatch.setStyleSheet(QStringLiteral("background-color: %1;").arg(QColor::fromHsvF(float(turn), 0.8f, 0.9f).name()));
}

QLabel* hueSwatch(double hue) {
    auto* swatch = new QLabel;
    swatch->setFixedSize(10, 10);
    showHue(*swatch, hue);
    return swatch;
}

// The colour grade's editor: every control writes one value of the grade into the filter.
class ColorGradeEditor : public QWidget {
public:
    explicit ColorGradeEditor(OVFilterColorGrade& filter) : m_filter(&filter) {
        auto* rows = new QVBoxLayout(this);
        rows->setContentsMargins(0, 0, 0, 0);
        useSmallSize(*this);

        m_curve = new ToneCurveControl;
        connect(m_curve, &ToneCurveControl::pointsEdited, this,
                [this](const std::vector<Grade::Point>& points) { edit([&](Grade& g) { g.curve = points; }); });
        rows->addWidget(new ActionField(tr("Tone Curve"), 96, m_curve, Qt::AlignTop | Qt::AlignLeft));

        auto* bands = new QWidget;
        bands->setFont(captionFont(*this));
        auto* grid = new QGridLayout(bands);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(4);
        grid->addWidget(secondaryLabel(tr("Hue")), 0, 1);
        grid->addWidget(secondaryLabel(tr("Saturation")), 0, 2);
        grid->addWidget(secondaryLabel(tr("Lightness")), 0, 3);
        // The names are matched to Grade::allBands by position, through row − 1, so both lists
        // must keep the same order and length. QT_TR_NOOP only marks the strings; tr translates
        // them where the label is made.
        static const char* const bandNames[] = {QT_TR_NOOP("Red"),  QT_TR_NOOP("Orange"), QT_TR_NOOP("Yellow"),
                                                QT_TR_NOOP("Green"), QT_TR_NOOP("Aqua"),   QT_TR_NOOP("Blue"),
                                                QT_TR_NOOP("Purple"), QT_TR_NOOP("Magenta")};
        int row = 1;
        for (const Grade::Band band : Grade::allBands) {
            auto* label = new QWidget;
            label->setFixedWidth(80);
            auto* labelRow = new QHBoxLayout(label);
            labelRow->setContentsMargins(0, 0, 0, 0);
            labelRow->setSpacing(4);
            labelRow->addWidget(hueSwatch(Grade::centerHue(band)));
            labelRow->addWidget(new QLabel(tr(bandNames[row - 1])), 1);
            grid->addWidget(label, row, 0);
            // The explicit double& return type matters: without it the lambda would return a copy,
            // and the slider could not write into the grade. The band is captured by value because
            // the loop variable is gone when the slider moves.
            addSlider(grid, row, 1, -60, 60, [band](Grade& g) -> double& { return g.bands[band].hue; });
            addSlider(grid, row, 2, -1, 1, [band](Grade& g) -> double& { return g.bands[band].saturation; });
            addSlider(grid, row, 3, -1, 1, [band](Grade& g) -> double& { return g.bands[band].lightness; });
            ++row;
        }
        rows->addWidget(new ActionField(tr("Hue Bands"), 96, bands, Qt::AlignTop));
        rows->addWidget(new ActionField(tr("Shadows"), 96, splitTone([](Grade& g) -> Grade::Tone& { return g.shadows; }),
                                        Qt::AlignTop));
        rows->addWidget(new ActionField(tr("Highlights"), 96,
                                        splitTone([](Grade& g) -> Grade::Tone& { return g.highlights; }), Qt::AlignTop));
        rows->addWidget(new ActionField(tr("Balance"), 96, percentRow(-1, 1, [](Grade& g) -> double& { return g.balance; })));
        rows->addWidget(
            new ActionField(tr("Saturation"), 96, percentRow(0, 2, [](Grade& g) -> double& { return g.saturation; })));
        rows->addWidget(new ActionField(tr("Highlight Fade"), 96,
                                        percentRow(0, 1, [](Grade& g) -> double& { return g.highlightDesaturation; })));
        m_reset = new QPushButton(tr("Reset"));
        m_reset->setObjectName(QStringLiteral("Reset"));
        connect(m_reset, &QPushButton::clicked, this, [this] {
            if (m_filter) m_filter->setParams(Grade::neutral());
        });
        rows->addWidget(buttonRow(m_reset));

        connect(&filter, &OVFilter::changed, this, [this] { refresh(); });
        // Runs last, since it touches the curve, all bound sliders, the swatches and the Reset
        // button, which must exist by then. It also fills the read-outs, which are created empty.
        refresh();
    }

private:
    using Member = std::function<double&(Grade&)>;
    // Ties a slider and its optional read-out to one value of a grade. `degrees` picks the
    // read-out's format: degreesText when set, a percentage otherwise.
    struct Bound {
        DoubleSlider* slider;
        QLabel* text; // none: no read-out
        Member member;
        bool degrees = false;
    };

    // Starts from the filter's current parameters rather than a kept copy, so changing one value
    // leaves alone whatever was changed elsewhere in the meantime.
    void edit(const std::function<void(Grade&)>& change) {
        if (!m_filter) return;
        Grade grade = m_filter->params();
        change(grade);
        m_filter->setParams(std::move(grade));
    }

    // Creates the slider and read-out without a parent; the caller must add them to a layout,
    // which gives them one. The accessor is copied twice, into the list for refresh and into the
    // handler for writing.
    Bound& bind(double minimum, double maximum, Member member, bool withText, bool degrees = false) {
        auto* slider = new DoubleSlider(minimum, maximum);
        QLabel* text = nullptr;
        if (withText) {
            text = new QLabel;
            text->setFixedWidth(43);
            text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        m_bound.push_back({slider, text, member, degrees});
        connect(slider, &DoubleSlider::valueMoved, this, [this, member](double value) {
            edit([&](Grade& g) { member(g) = value; });
        });
        return m_bound.back();
    }

    void addSlider(QGridLayout* grid, int row, int column, double minimum, double maximum, Member member) {
        grid->addWidget(bind(minimum, maximum, std::move(member), false).slider, row, column);
    }

    QWidget* percentRow(double minimum, double maximum, Member member) {
        auto* row = new QWidget;
        row->setFont(captionFont(*this));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        const Bound& bound = bind(minimum, maximum, std::move(member), true);
        layout->addWidget(bound.slider, 1);
        layout->addWidget(bound.text);
        return row;
    }

    // `tone` picks shadows or highlights, and the accessors built on it reach that tone's hue and
    // amount, so one function serves both rows. They capture `tone` by value because they outlive
    // this call.
    QWidget* splitTone(std::function<Grade::Tone&(Grade&)> tone) {
        auto* box = new QWidget;
        box->setFont(captionFont(*this));
        auto* lines = new QGridLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setVerticalSpacing(2);
        QLabel* swatch = hueSwatch(0);
        m_swatches.push_back({swatch, [tone](Grade& g) -> double& { return tone(g).hue; }});
        // The hue stops at 359 because 360 would be the same colour as 0.
        const Bound& hue = bind(0, 359, [tone](Grade& g) -> double& { return tone(g).hue; }, true, true);
        lines->addWidget(swatch, 0, 0);
        lines->addWidget(hue.slider, 0, 1);
        lines->addWidget(hue.text, 0, 2);
        const Bound& amount = bind(0, 1, [tone](Grade& g) -> double& { return tone(g).amount; }, true);
        lines->addItem(new QSpacerItem(10, 1), 1, 0);
        lines->addWidget(amount.slider, 1, 1);
        lines->addWidget(amount.text, 1, 2);
        return box;
    }

    void refresh() {
        if (!m_filter) return;
        // A local, non-const copy, because the accessors take a Grade& even when they are only
        // read.
        Grade grade = m_filter->params();
        // Each drag step changes the filter and so leads back here. Loading the points then could
        // replace the vector under the drag index, so the curve is left alone until the handle is
        // released.
        if (!m_curve->dragging()) m_curve->setPoints(grade.curve);
        for (Bound& bound : m_bound) {
            const double value = bound.member(grade);
            // A slider held by the user is not moved under the mouse, but its read-out still
            // follows the filter's value.
            if (!bound.slider->isSliderDown()) bound.slider->setDoubleValue(value);
            if (bound.text) bound.text->setText(bound.degrees ? degreesText(value) : filterValueText(value));
        }
        for (auto& [swatch, hue] : m_swatches) showHue(*swatch, hue(grade));
        m_reset->setEnabled(!grade.isIdentity());
    }

    QPointer<OVFilterColorGrade> m_filter;
    ToneCurveControl* m_curve;
    QPushButton* m_reset;
    std::list<Bound> m_bound; // stable addresses
    std::vector<std::pair<QLabel*, Member>> m_swatches;
};

} // namespace

QWidget* makeColorGradeEditor(OVFilter& filter) { return new ColorGradeEditor(static_cast<OVFilterColorGrade&>(filter)); }

} // namespace pluff

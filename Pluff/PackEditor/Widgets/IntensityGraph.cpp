/*
 * Draws an intensity curve and lets the mouse and the Delete key change it. Pointer positions
 * become curve coordinates that go into the model or one of its points, and the model's change
 * signal brings the repaint. The mouse handlers share one gesture state: a press stores the
 * pressed point and its place, a move turns it into a drag, and a release ends the gesture or adds
 * the double-clicked point. Points are held weakly, so the selection doesn't keep a removed point
 * alive.
 */
#include "Pluff/PackEditor/Widgets/IntensityGraph.h"

#include "Pluff/Effects/IntensityModel.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pluff {

IntensityGraphArea::IntensityGraphArea(IntensityModel& model, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_model(&model), m_defaults(defaults) {
    setObjectName(QStringLiteral("intensityGraph"));
    // Without a focus policy a click would leave the focus elsewhere, and the Delete shortcut
    // below would stay idle.
    setFocusPolicy(Qt::ClickFocus);
    // Less the margins this leaves at least 100 × 100, so the mouse handlers don't divide by a
    // zero width or height.
    setMinimumSize(120, 120);
    setAccessibleName(tr("Intensity Graph"));
    // A point taken out of the list may live on through another holder, so the list is searched
    // instead of relying on the weak pointer to expire.
    connect(&model, &IntensityModel::changed, this, [this] {
        if (m_model && !m_selected.expired()) {
            const auto& points = m_model->intensityPoints();
            if (std::find(points.begin(), points.end(), m_selected.lock()) == points.end()) setSelectedPoint(nullptr);
        }
        update();
    });
    connect(&defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey)) readIntensity();
    });
    readIntensity();
    new QShortcut(QKeySequence(Qt::Key_Delete), this, this, &IntensityGraphArea::removeSelectedPoint,
                  Qt::WidgetWithChildrenShortcut);
}

void IntensityGraphArea::readIntensity() {
    const double intensity = loadStoredSettings(m_defaults).effects.intensity;
    // A value that isn't finite counts as 1, the right edge, because indicatorX() multiplies it
    // into a coordinate.
    m_intensity = std::isfinite(intensity) ? intensity : 1;
    update();
}

QRectF IntensityGraphArea::graphRect() const { return QRectF(rect()).adjusted(margin, margin, -margin, -margin); }

// In a 220 × 120 widget the area is 200 × 100 from (10, 10), so the curve point (0.25, 0.75) lands
// at (60, 35).
QPointF IntensityGraphArea::position(QPointF point) const {
    const QRectF area = graphRect();
    return {area.left() + point.x() * area.width(), area.top() + area.height() - point.y() * area.height()};
}

double IntensityGraphArea::indicatorX() const { return graphRect().left() + graphRect().width() * m_intensity; }

// Returns early when nothing changes, so a drag can call this on each move without a stream of
// signals.
void IntensityGraphArea::setSelectedPoint(const std::shared_ptr<IntensityPoint>& point) {
    if (point == m_selected.lock() && (point || m_selected.expired())) return;
    m_selected = point;
    update();
    emit selectionChanged();
}

void IntensityGraphArea::removeSelectedPoint() {
    const auto point = m_selected.lock();
    if (!point || !m_model) return;
    // The local pointer keeps the point alive for the call below; clearing the selection first
    // means the model's change handler finds nothing to clear.
    setSelectedPoint(nullptr);
    m_model->removePoint(*point);
}

void IntensityGraphArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = graphRect();
    const QColor green(52, 199, 89);
    if (m_model) {
        const auto& points = m_model->intensityPoints();
        if (points.size() >= 2) {
            QPainterPath line;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const QPointF at = position({points[i]->point().x, points[i]->point().y});
                if (i == 0) line.moveTo(at);
                else line.lineTo(at);
            }
            painter.setPen(QPen(green, 2));
            painter.drawPath(line);
        }
        const auto selected = m_selected.lock();
        painter.setPen(Qt::NoPen);
        for (const auto& point : points) {
            const QPointF at = position({point->point().x, point->point().y});
            painter.setBrush(point == selected ? QColor(255, 59, 48) : green);
            // The black disc of radius 6 over the coloured one of radius 8 leaves a ring 2 wide.
            painter.drawEllipse(at, 8, 8);
            painter.setBrush(Qt::black);
            painter.drawEllipse(at, 6, 6);
        }
    }
    QPen dashed(palette().color(QPalette::WindowText), 1);
    dashed.setDashPattern({5, 5});
    painter.setPen(dashed);
    const double x = indicatorX();
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    painter.setPen(QPen(palette().color(QPalette::PlaceholderText), 1));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path: moved in by half, the left edge at 10 is stroked from 10 to
    // 11, inside the area.
    painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
}

std::shared_ptr<IntensityPoint> IntensityGraphArea::pointAt(QPointF location) const {
    if (!m_model) return nullptr;
    std::shared_ptr<IntensityPoint> nearest;
    double distance = 10; // a little beyond the 8-point disc
    for (const auto& point : m_model->intensityPoints()) {
        const double d = QLineF(position({point->point().x, point->point().y}), location).length();
        // With "<=" the later of two equally near points wins, which is also the one painted on
        // top.
        if (d <= distance) {
            distance = d;
            nearest = point;
        }
    }
    return nearest;
}

void IntensityGraphArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressLocation = event->position();
    m_dragging = false;
    m_pressedPoint = pointAt(m_pressLocation);
    setSelectedPoint(m_pressedPoint.lock());
}

void IntensityGraphArea::mouseMoveEvent(QMouseEvent* event) {
    const auto point = m_pressedPoint.lock();
    if (!point || !(event->buttons() & Qt::LeftButton)) return;
    const QPointF location = event->position();
    // Tested only until the drag starts; afterwards the point follows even back to where it was
    // pressed.
    if (!m_dragging && QLineF(location, m_pressLocation).length() < 10) return;
    m_dragging = true;
    const QRectF area = graphRect();
    const double lx = location.x() - area.left();
    const double ly = location.y() - area.top();
    // The inverse of position(): in a 220 × 120 widget a pointer at (110, 35) gives 100 / 200 =
    // 0.5 and 1 − 25 / 100 = 0.75.
    const double x = point->isFirst() ? 0 : point->isLast() ? 1 : std::clamp(lx / area.width(), 0.0, 1.0);
    const double y = std::clamp(1 - ly / area.height(), 0.0, 1.0);
    point->setPoint({x, y});
    setSelectedPoint(point);
}

void IntensityGraphArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    if (m_dragging) {
        if (const auto point = m_pressedPoint.lock()) setSelectedPoint(point);
    }
    m_dragging = false;
    m_pressedPoint.reset();
    if (const auto press = m_doubleClickPress) {
        // Cleared before the distance test, so a rejected double-click can't add a point at a
        // later release.
        m_doubleClickPress.reset();
        const QPointF release = event->position();
        if (std::abs(release.x() - press->x()) > 1 || std::abs(release.y() - press->y()) > 1 || !m_model) return;
        const QRectF area = graphRect();
        // The press position counts, not the release; the clamp keeps the new point strictly
        // between the ends at 0 and 1.
        const double x = std::clamp((press->x() - area.left()) / area.width(), 0.001, 0.999);
        const double y = std::clamp(1 - (press->y() - area.top()) / area.height(), 0.001, 0.999);
        m_model->addPoint({x, y});
    }
}

// Qt sends press, release, double-click, release. This handler stands in for the second press and
// sets no pressed point, so moving before the last release drags nothing.
void IntensityGraphArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    m_pressLocation = event->position();
    m_doubleClickPress = event->position();
}

IntensityGraph::IntensityGraph(IntensityModel& model, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_area(new IntensityGraphArea(model, defaults)), m_remove(new QPushButton(tr("Remove"))) {
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_area, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_remove);
    buttons->addStretch();
    column->addLayout(buttons);
    m_remove->setObjectName(QStringLiteral("removePoint"));
    // The selection starts empty and sends no signal until it changes, so the button has to start
    // disabled.
    m_remove->setEnabled(false);
    connect(m_remove, &QPushButton::clicked, m_area, &IntensityGraphArea::removeSelectedPoint);
    connect(m_area, &IntensityGraphArea::selectionChanged, this,
            [this] { m_remove->setEnabled(m_area->selectedPoint() != nullptr); });
}

} // namespace pluff

#include "Pluff/Interface/Widgets/WindowBackgrounds.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>
#include <QEvent>
#include <QPainter>
#include <QToolBar>

namespace pluff {

namespace {

const char* const backgroundName = "pluff-toolbar-background";

// Draws a toolbar's background in place of the style's panel: the window colour, and the
// separator along the bottom edge when asked. The toolbar's buttons draw themselves on top.
class ToolbarBackground : public QObject {
public:
    ToolbarBackground(QToolBar& toolbar, bool showsSeparator) : QObject(&toolbar), m_showsSeparator(showsSeparator) {
        setObjectName(QString::fromLatin1(backgroundName));
        toolbar.installEventFilter(this);
    }

    void setShowsSeparator(bool shows) { m_showsSeparator = shows; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* toolbar = static_cast<QToolBar*>(watched);
        QPainter painter(toolbar);
        const QPalette& palette = toolbar->palette();
        painter.fillRect(toolbar->rect(), palette.color(QPalette::Window));
        if (m_showsSeparator) {
            QColor line = separatorColor(palette);
            line.setAlphaF(line.alphaF() * 0.5f);
            painter.fillRect(QRect(0, toolbar->height() - 1, toolbar->width(), 1), line);
        }
        return true;
    }

private:
    bool m_showsSeparator;
};

} // namespace

QColor separatorColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.25f);
    return color;
}

void applyWindowToolbarBackground(QToolBar& toolbar, bool showsSeparator) {
    auto* background = static_cast<ToolbarBackground*>(
        toolbar.findChild<QObject*>(QString::fromLatin1(backgroundName), Qt::FindDirectChildrenOnly));
    if (background)
        background->setShowsSeparator(showsSeparator);
    else
        new ToolbarBackground(toolbar, showsSeparator);
    toolbar.update();
}

namespace {

// Over a background it does not draw, the stock scroll bar's pale handle vanished into the page
// and the groove left below it read as the thumb: the bars are drawn as overlays instead, a
// mid-grey rounded thumb (seen on light and dark pages alike) over a clear track, without arrow
// buttons. A style of the bars alone, not a style sheet: a sheet would fix the palette of every
// widget under the area as it was when applied, and a change to Dark would never reach them.
class OverlayScrollBarStyle : public QProxyStyle {
public:
    static constexpr int extent = 11;
    static constexpr int inset = 2;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_ScrollBarExtent) return extent;
        if (metric == PM_ScrollBarSliderMin) return 24;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_ScrollBar_Transient) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        const auto* bar = control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider*>(option) : nullptr;
        if (!bar) return QProxyStyle::subControlRect(control, option, sub, widget);
        const QRect r = bar->rect;
        const bool vertical = bar->orientation == Qt::Vertical;
        const int length = vertical ? r.height() : r.width();
        const int range = bar->maximum - bar->minimum;
        int thumb = range > 0 ? int(qint64(length) * bar->pageStep / (qint64(range) + bar->pageStep)) : length;
        thumb = std::clamp(thumb, std::min(length, pixelMetric(PM_ScrollBarSliderMin, option, widget)), length);
        const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb,
                                                  bar->upsideDown);
        auto along = [&](int from, int size) {
            return vertical ? QRect(r.left(), r.top() + from, r.width(), size)
                            : QRect(r.left() + from, r.top(), size, r.height());
        };
        switch (sub) {
        case SC_ScrollBarGroove:
            return r;
        case SC_ScrollBarSlider:
            return along(start, thumb);
        case SC_ScrollBarSubPage:
            return along(0, start);
        case SC_ScrollBarAddPage:
            return along(start + thumb, length - start - thumb);
        default:
            return {}; // no arrow buttons
        }
    }

    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& point,
                                     const QWidget* widget) const override {
        if (control != CC_ScrollBar) return QProxyStyle::hitTestComplexControl(control, option, point, widget);
        for (SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
            if (subControlRect(control, option, sub, widget).contains(point)) return sub;
        return SC_None;
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* bar = control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider*>(option) : nullptr;
        if (!bar) return QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (bar->maximum <= bar->minimum) return;
        const QRect thumb = subControlRect(control, option, SC_ScrollBarSlider, widget).adjusted(inset, inset, -inset, -inset);
        const bool active = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(128, 128, 128, active ? 200 : 150));
        const qreal radius = std::min(thumb.width(), thumb.height()) / 2.0;
        painter->drawRoundedRect(QRectF(thumb), radius, radius);
        painter->restore();
    }
};

QStyle& overlayScrollBarStyle() {
    static auto* style = [] {
        auto* made = new OverlayScrollBarStyle;
        made->setParent(qApp); // goes with the application, after every window
        return made;
    }();
    return *style;
}

} // namespace

void applyTransparentScrollBackground(QAbstractScrollArea& area) {
    area.setFrameShape(QFrame::NoFrame);
    area.setAutoFillBackground(false);
    // The viewport paints nothing; its palette stays the window's, which the widgets inside it
    // (text fields among them) inherit.
    area.viewport()->setAutoFillBackground(false);
    area.verticalScrollBar()->setStyle(&overlayScrollBarStyle());
    area.horizontalScrollBar()->setStyle(&overlayScrollBarStyle());
}

VisualEffectView::VisualEffectView(Material material, BlendingMode blendingMode, QWidget* parent)
    : QWidget(parent), m_material(material), m_blendingMode(blendingMode) {}

void VisualEffectView::setMaterial(Material material) {
    m_material = material;
    update();
}

void VisualEffectView::setBlendingMode(BlendingMode mode) {
    m_blendingMode = mode;
    update();
}

QColor VisualEffectView::materialColor() const {
    // Material is a slightly tinted, slightly translucent window colour; behind the window it lets
    // a compositing desktop show a little of what lies below.
    const QPalette& colors = palette();
    QColor color = colors.color(QPalette::Active, QPalette::Window);
    switch (m_material) {
    case Material::windowBackground:
        break;
    case Material::sidebar:
        color = color.lightnessF() < 0.5 ? color.lighter(112) : color.darker(104);
        break;
    case Material::headerView:
        color = color.lightnessF() < 0.5 ? color.lighter(120) : color.lighter(104);
        break;
    }
    color.setAlphaF(m_blendingMode == BlendingMode::behindWindow ? 0.94f : 0.86f);
    return color;
}

void VisualEffectView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), materialColor());
}

} // namespace pluff

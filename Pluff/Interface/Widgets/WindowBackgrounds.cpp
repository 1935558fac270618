#include "Pluff/Interface/Widgets/WindowBackgrounds.h"

#include <QAbstractScrollArea>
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

void applyTransparentScrollBackground(QAbstractScrollArea& area) {
    area.setFrameShape(QFrame::NoFrame);
    area.setAutoFillBackground(false);
    area.viewport()->setAutoFillBackground(false);
    // Over a background it does not draw, the stock scroll bar's pale handle vanished into the page
    // and the groove left below it read as the thumb: the bars are drawn as overlays instead, a
    // mid-grey rounded thumb (seen on light and dark pages alike) over a clear track.
    area.setStyleSheet(QStringLiteral(
        "QAbstractScrollArea { background: transparent; }"
        "QScrollBar { background: transparent; border: none; margin: 0; }"
        "QScrollBar:vertical { width: 11px; }"
        "QScrollBar:horizontal { height: 11px; }"
        "QScrollBar::handle { background: rgba(128, 128, 128, 150); border-radius: 3px; margin: 2px; }"
        "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: rgba(128, 128, 128, 200); }"
        "QScrollBar::handle:vertical { min-height: 24px; }"
        "QScrollBar::handle:horizontal { min-width: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
    QPalette palette = area.viewport()->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    area.viewport()->setPalette(palette);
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

#pragma once
// The showcase window's card look (the pack and hero cards). Main thread.

#include <QFrame>
#include <QPainter>

namespace pluff::showcaseparts {

// A card: an inset panel on a faint rounded background.
class CardFrame : public QFrame {
public:
    explicit CardFrame(QWidget* parent = nullptr) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::PlaceholderText);
        fill.setAlphaF(0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), 8, 8);
    }
};

} // namespace pluff::showcaseparts

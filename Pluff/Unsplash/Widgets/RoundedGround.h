#pragma once
// A plain widget drawn on a rounded ground: the search window's footer pill (the palette's base
// colour, a hairline edge, capsule ends) and the preview's dark panel. Main thread.

#include <QColor>
#include <QWidget>

#include <functional>

namespace pluff {

class RoundedGround final : public QWidget {
public:
    struct Look {
        std::function<QColor(const QPalette&)> fill;
        std::function<QColor(const QPalette&)> edge; // none: no edge
        double radius = 0;                           // 0: half the height (capsule ends)
    };

    RoundedGround(Look look, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
};

} // namespace pluff

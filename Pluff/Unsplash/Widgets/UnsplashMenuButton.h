#pragma once
// A toolbar button of the search window that opens a menu: its picture (16 points), its label and
// a small downward chevron, all on one centre line, on a rounded ground while the pointer is over
// it or its menu is open. Main thread.

#include <QToolButton>

namespace pluff {

class UnsplashMenuButton final : public QToolButton {
    Q_OBJECT
public:
    static constexpr int iconSide = 16;
    static constexpr int chevronSide = 10;

    UnsplashMenuButton(const QString& label, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the chevron is drawn (for tests: it stands on the label's centre line).
    QRectF chevronRect() const;
    QRectF iconRect() const;
    QRectF labelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pluff

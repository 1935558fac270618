#pragma once
// A toolbar button of the search window that opens a menu: its picture alone (16 points; the label
// is its tooltip and accessible name, and no menu indicator is drawn), on a rounded ground while
// the pointer is over it or its menu is open. Main thread.

#include <QToolButton>

namespace pluff {

class UnsplashMenuButton final : public QToolButton {
    Q_OBJECT
public:
    static constexpr int iconSide = 16;

    UnsplashMenuButton(const QString& label, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the picture is drawn: centred in the button.
    QRectF iconRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pluff

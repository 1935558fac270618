#pragma once
// The small painted views the floating controls over the preview are built from:
//
// - HUDGlyphButton: a 30 × 30 round button showing a symbol (17 points, semibold weight by its
//   stroke), in its tint or the text colour; a faint circle (text colour at 8 %) while the pointer
//   is over it, enabled; drawn at 35 % when disabled. Only the circle takes clicks. Over an enabled
//   button the cursor is the pointing hand. Its help text is its tooltip and accessible name.
// - HUDRotateButton: "Rotate Left" (−90) or, while Alt is held, "Rotate Right" (+90). The Alt state
//   follows the key presses and releases of the button's window as they happen, and the modifiers
//   of the click that presses it.
// - HUDSlider: a symbol and a small slider; a press or drag sets the value from the pointer and
//   reports it (valueEdited), the release reports the end of the edit once (editingEnded), also
//   for a click that does not move. The straightening slider (−45…45, 120 points, "level") and the
//   mark-width slider (0.005…0.15, 90 points, "lineweight") are made by the two functions below.
// - paintHUDCapsule: the bar's capsule: a translucent fill over the window colour (white at 75 %
//   on top in the light appearance), a hairline border of the text colour (10 % light, 15 % dark)
//   and a shadow (black at 20 %, radius 6, 2 points down).
// Main thread.

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

namespace pluff {

class HUDGlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    HUDGlyphButton(std::string symbol, const QString& help, QWidget* parent = nullptr);

    const std::string& symbol() const { return m_symbol; }
    void setSymbol(std::string symbol);
    QString help() const { return toolTip(); }
    void setHelp(const QString& help);
    void setTint(std::optional<QColor> tint);
    bool isHovering() const { return m_hovering; }
    // The opacity the button is drawn at: 1, or 0.35 disabled.
    double drawnOpacity() const { return isEnabled() ? 1 : 0.35; }

    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateCursor();

    std::string m_symbol;
    std::optional<QColor> m_tint;
    bool m_hovering = false;
};

class HUDRotateButton : public HUDGlyphButton {
    Q_OBJECT
public:
    explicit HUDRotateButton(QWidget* parent = nullptr);
    ~HUDRotateButton() override;

    bool altHeld() const { return m_altHeld; }
    void setAltHeld(bool held);

signals:
    // −90 or +90.
    void rotateRequested(int degrees);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_altHeld = false;
    bool m_monitoring = false;
};

class HUDSlider : public QWidget {
    Q_OBJECT
public:
    // `leading`, `trailing`: padding around the symbol and track, points.
    HUDSlider(std::string symbol, double minimum, double maximum, double trackWidth, double leading, double trailing,
              const QString& help, const QString& accessibleName, QWidget* parent = nullptr);

    double value() const { return m_value; }
    // Shows a value (not an edit: nothing is reported).
    void setValue(double value);
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    // The track's rectangle in the widget.
    QRectF trackRect() const;
    bool isEditing() const { return m_editing; }

    QSize sizeHint() const override;

signals:
    void valueEdited(double value);
    void editingEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void editTo(double x);

    std::string m_symbol;
    double m_minimum, m_maximum, m_trackWidth, m_leading, m_trailing;
    double m_value = 0;
    bool m_editing = false;
};

HUDSlider* makeHUDStraightenSlider(QWidget* parent = nullptr);
HUDSlider* makeHUDWidthSlider(QWidget* parent = nullptr);

// Paints the capsule of `rect` (with its shadow reaching out 8 points) for the widget's palette.
void paintHUDCapsule(QPainter& painter, const QRectF& rect, const QWidget& widget);

} // namespace pluff

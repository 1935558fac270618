#pragma once
// The controls the inspector's sections share, so every section looks alike:
//
// - InspectorToggle: a compact painted switch (26 × 15 track centred in a 30 × 18 cell, room for
//   the focus mark around it). A click emits
//   clicked() and never flips the switch: the caller's state does, through setOn(). The knob
//   slides (0.2 s) unless motion is reduced; disabled it is drawn at 0.45 opacity and ignores hover.
// - InspectorPicker: a pop-up menu (QComboBox on a QStandardItemModel) of titled values. The
//   menu is rebuilt only when the titles change; selection and disabled values are applied to
//   the items in place. The shown item is the first whose value equals the selection, none
//   when no value does. Choosing an enabled entry emits selectionChosen(value).
// - InspectorDisclosureButton: the triangle that shows and sets a section's expansion, with the
//   help "Show … controls" / "Hide … controls".
// - ActionField: a row with a secondary label of fixed width, right-aligned, and the content
//   filling the rest, at least 24 high; stacked, the label stands above the content, which then
//   takes the row's whole width.
//
// The painted controls draw the style's keyboard-focus mark (paintFocusIndication) while they have
// the focus, as the style's own controls do.
//
// Colours come from the palette when drawn; "dark" means a dark window colour. Main thread.

#include <QAbstractButton>
#include <QComboBox>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPainter;
class QStandardItemModel;

namespace pluff {

// Whether a palette draws dark windows.
bool isDarkPalette(const QPalette& palette);

// The style's focus mark around `rect` (the widget's coordinates) while `widget` has the focus;
// the style decides how it looks and whether a focus given by the mouse shows it.
void paintFocusIndication(QPainter& painter, const QWidget& widget, const QRect& rect);

// The regular control size the sections give their controls: the system font at 13 px.
QFont inspectorControlFont();
// The look of the inspector's pickers and menus: that font, at least 24 high, as wide as the row
// allows.
void inspectorControlStyle(QWidget& control);

class InspectorToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit InspectorToggle(QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);

    // Reduce motion as the appearance state says; tests may fix it.
    static bool reducesMotion();
    static void setReducedMotionOverride(std::optional<bool> reduce);

    QSize sizeHint() const override { return {30, 18}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // What the track shows now: the knob's place (0 leading … 1 trailing), hover and the colour
    // of the track.
    qreal knobPosition() const { return m_knob; }
    bool isHovering() const { return m_hovering; }
    QColor trackColor() const;
    // The track, centred in the widget.
    QRectF trackRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    void updateAccessibleValue();
    void paintSwitch(QPaintDevice& device) const;

    bool m_on = false;
    bool m_hovering = false;
    qreal m_knob = 0;
    QVariantAnimation m_slide;
};

class InspectorPicker : public QComboBox {
    Q_OBJECT
public:
    using Option = std::pair<QString, QVariant>; // display title, value

    explicit InspectorPicker(const QString& title = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // An option with no title and no value is a separator line.
    void setOptions(std::vector<Option> options);
    static bool isSeparator(const Option& option);
    void setSelection(const QVariant& value);
    void setDisabledValues(QVariantList values);

    const std::vector<Option>& options() const { return m_options; }
    QVariant selection() const { return m_selection; }
    QStandardItemModel* itemModel() const { return m_model; }
    // How often the menu's items were built anew (tests watch that it is not done needlessly).
    int rebuildCount() const { return m_rebuilds; }
    // The chosen entry's title as the pop-up shows it: whole where it fits, else ending in "…".
    QString shownText() const;

signals:
    // The user chose an enabled entry; the caller stores the value and sets it back.
    void selectionChosen(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void chosen(int index);

    QStandardItemModel* m_model;
    std::vector<Option> m_options;
    QVariant m_selection;
    QVariantList m_disabled;
    int m_rebuilds = 0;
    bool m_refreshing = false;
};

class InspectorDisclosureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit InspectorDisclosureButton(const QString& title = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    bool isExpanded() const { return isChecked(); }
    void setExpanded(bool expanded);

    QSize sizeHint() const override { return {18, 18}; }

signals:
    void expandedChanged(bool expanded); // by a click only

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateHelp();
    QString m_title;
};

// "Show <title> controls" / "Hide <title> controls".
QString disclosureHelp(const QString& title, bool expanded);

class ActionField : public QWidget {
    Q_OBJECT
public:
    ActionField(const QString& title, int frameWidth, QWidget* content, Qt::Alignment alignment = Qt::AlignVCenter,
                QWidget* parent = nullptr);
    // Between the label and the content.
    static constexpr int spacing = 8;
    QLabel* label() const { return m_label; }
    QWidget* content() const { return m_content; }
    void setStacked(bool stacked);
    bool isStacked() const { return m_stacked; }

    // A field without a title (a checkbox under titled fields) lines its content up with theirs
    // while it fits, and gives up the empty title column where it does not, so that it never
    // makes the inspector wider than the content needs.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_label;
    QWidget* m_content;
    int m_frameWidth;
    bool m_stacked = false;
    bool m_untitled = false;
};

} // namespace pluff

#pragma once
// Small controls the windows embed, and the closure actions they rest on:
//
// - onAction(control, closure): the control's one action — a button's click, a line edit's edit or
//   Return — runs the closure with the control. A second call replaces the first: only the newest
//   closure runs, and the old connection is gone.
// - NativeButtonView: a toolbar-style button. update() applies a configuration in a fixed order:
//   title (an absent one leaves the title), image (an image wins over a symbol; neither removes
//   the icon), shortcut, state (only for a toggle with a state given; a toggle without one keeps
//   its own), tint, action. A toggle flips its own look when pressed and never writes the state.
//   A disabled parent disables it, as any widget.
// - NativeSearchField: a line edit with a clear button. setValue() writes the text; the text
//   reaches the program only through the action, on every edit, clear and Return.
// - IntField: a line edit bound to a signed 64-bit value. Text is read with the user's locale
//   (QLocale()), the fraction cut toward zero; a readable number that differs from the value is
//   committed at once (valueEdited), so typing commits per keystroke. Unreadable text — and a
//   number outside the 64-bit range, which cannot be converted — leaves the value. A value set
//   from outside rewrites the text only when the text does not already read as that value. Focus
//   loss and Return show the value again in plain digits (a leading minus, no grouping).
// - inspectorControlStyle() (InspectorControls.h) styles the inspector's pickers and menus.
//
// Main thread.

#include "Pluff/Interface/Widgets/InspectorControls.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QKeySequence>
#include <QLineEdit>
#include <QToolButton>

#include <functional>
#include <optional>

namespace pluff {

void onAction(QAbstractButton& button, std::function<void(QAbstractButton&)> action);
void onAction(QLineEdit& field, std::function<void(QLineEdit&)> action);

class NativeButtonView : public QToolButton {
    Q_OBJECT
public:
    struct Config {
        std::optional<QString> title;
        QIcon image;                          // null: none
        std::optional<QString> symbolName;
        std::optional<QKeySequence> keyEquivalent;
        bool isToggle = false;
        std::optional<bool> state;            // the state binding's value, when there is a binding
        std::optional<QColor> contentTintColor;
        std::function<void()> action;
    };

    explicit NativeButtonView(const Config& config, QWidget* parent = nullptr);
    void update(const Config& config);
    bool isToggle() const { return isCheckable(); }
};

class NativeSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit NativeSearchField(QWidget* parent = nullptr);
    void setValue(const QString& value) { setText(value); }
    void setAction(std::function<void(const QString&)> action);
};

class IntField : public QLineEdit {
    Q_OBJECT
public:
    explicit IntField(qint64 value = 0, QWidget* parent = nullptr);

    qint64 value() const { return m_value; }
    // The value changed elsewhere.
    void setValue(qint64 value);

    // The number the text reads as, or none.
    static std::optional<qint64> parse(const QString& text, const QLocale& locale = QLocale());
    static QString format(qint64 value);

signals:
    // The user's typing committed a new value.
    void valueEdited(qint64 value);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showValue();
    qint64 m_value;
};

} // namespace pluff

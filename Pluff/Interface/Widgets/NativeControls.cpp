/*
 * Gives small widgets a single replaceable action and builds a button, a search field and a
 * whole-number field on top of Qt's own. Input reaches the caller's closure through a connection
 * tied to a named child object, so replacing the action means replacing that child.
 * NativeButtonView and NativeSearchField route their actions this way, while IntField connects its
 * own slots and keeps a number beside its text.
 */
#include "Pluff/Interface/Widgets/NativeControls.h"

#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/Symbols.h"

#include <QFocusEvent>
#include <QLocale>

#include <cmath>

namespace pluff {

namespace {

constexpr const char* trampolineName = "pluff-action-trampoline";

// Holds a control's one action: the connection lives as long as this child of the control.
QObject* freshTrampoline(QObject& control) {
    // Deleting the old child cuts the connections that use it as context, so one click can't run
    // two closures.
    for (QObject* old : control.findChildren<QObject*>(trampolineName, Qt::FindDirectChildrenOnly)) delete old;
    auto* trampoline = new QObject(&control);
    trampoline->setObjectName(trampolineName);
    return trampoline;
}

} // namespace

void onAction(QAbstractButton& button, std::function<void(QAbstractButton&)> action) {
    QObject* trampoline = freshTrampoline(button);
    QObject::connect(&button, &QAbstractButton::clicked, trampoline, [&button, action] {
        if (action) action(button);
    });
}

// Both signals share one trampoline, so the next call removes both at once. setText() doesn't emit
// textEdited, so writing the text from code runs no action.
void onAction(QLineEdit& field, std::function<void(QLineEdit&)> action) {
    QObject* trampoline = freshTrampoline(field);
    auto run = [&field, action] {
        if (action) action(field);
    };
    QObject::connect(&field, &QLineEdit::textEdited, trampoline, run);
    QObject::connect(&field, &QLineEdit::returnPressed, trampoline, run);
}

// MARK: - NativeButtonView

NativeButtonView::NativeButtonView(const Config& config, QWidget* parent) : QToolButton(parent) {
    setAutoRaise(false);
    setAutoRepeat(false);
    setCheckable(config.isToggle);
    if (config.isToggle && config.state) setChecked(*config.state);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    update(config);
}

void NativeButtonView::update(const Config& config) {
    if (config.title) setText(*config.title);
    if (!config.image.isNull()) {
        setIcon(config.image);
    } else if (config.symbolName) {
        setIcon(symbolIcon(config.symbolName->toStdString()));
    } else {
        setIcon(QIcon());
    }
    setToolButtonStyle(icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    // Must follow setText(): a changed title resets the shortcut to its own mnemonic, or to none.
    if (config.keyEquivalent) setShortcut(*config.keyEquivalent);
    // setChecked() doesn't emit clicked, so taking over the state doesn't run the action.
    if (config.isToggle && config.state) setChecked(*config.state);
    // palette() still carries the tint of the previous update, so without a new one the parent's
    // colour, or the application's, has to be written over it.
    QPalette tinted = palette();
    tinted.setColor(QPalette::ButtonText, config.contentTintColor.value_or(
                                              parentWidget() ? parentWidget()->palette().color(QPalette::ButtonText)
                                                             : QPalette().color(QPalette::ButtonText)));
    setPalette(tinted);
    std::function<void()> action = config.action;
    onAction(*this, [action](QAbstractButton&) {
        if (action) action();
    });
}

// MARK: - NativeSearchField

NativeSearchField::NativeSearchField(QWidget* parent) : QLineEdit(parent) {
    setClearButtonEnabled(true);
    addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
}

void NativeSearchField::setAction(std::function<void(const QString&)> action) {
    onAction(*this, [action](QLineEdit& field) {
        if (action) action(field.text());
    });
}

// MARK: - IntField

IntField::IntField(qint64 value, QWidget* parent) : QLineEdit(parent), m_value(value) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFont(inspectorControlFont());
    showValue();
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        const auto parsed = parse(text);
        if (!parsed || *parsed == m_value) return;
        m_value = *parsed;
        emit valueEdited(m_value);
    });
    connect(this, &QLineEdit::returnPressed, this, &IntField::showValue);
}

std::optional<qint64> IntField::parse(const QString& text, const QLocale& locale) {
    bool ok = false;
    // Whole numbers are read first because a double is exact only up to 2^53: 9007199254740993
    // would come out as 9007199254740992. With a point as decimal sign, “3.7” fails here and is
    // cut to 3 below.
    const qlonglong whole = locale.toLongLong(text.trimmed(), &ok);
    if (ok) return whole;
    const double number = locale.toDouble(text.trimmed(), &ok);
    // Outside the signed 64-bit range a conversion is undefined: such text counts as unreadable.
    if (!ok || !std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(std::trunc(number));
}

QString IntField::format(qint64 value) { return QString::number(value); }

void IntField::setValue(qint64 value) {
    m_value = value;
    // Unreadable text also compares unequal and is rewritten. With “3.7” typed, a valueEdited
    // handler that calls setValue(3) leaves the text and cursor alone.
    if (parse(text()) != value) showValue();
}

void IntField::showValue() { setText(format(m_value)); }

void IntField::focusOutEvent(QFocusEvent* event) {
    // Runs before the base class, which may emit editingFinished, so its receivers find the plain
    // digits.
    showValue();
    QLineEdit::focusOutEvent(event);
}

} // namespace pluff

#pragma once
// Tells when the pointer enters and leaves a widget, without taking any click: it watches the
// widget's enter and leave events, so presses and drags go on reaching the widget and what lies
// around it. Leaving the window (the widget hidden or taken out of its window) while the pointer
// was inside counts as leaving. Changes only: two enters in a row report once.
//
// Main thread. The tracker is a child of the widget and goes with it.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace pluff {

class RowHoverTracker : public QObject {
    Q_OBJECT
public:
    // `onAttach`, when given, is called once with the tracked widget.
    RowHoverTracker(QWidget* tracked, std::function<void(bool)> onChange,
                    const std::function<void(QWidget*)>& onAttach = {});

    void setOnChange(std::function<void(bool)> onChange) { m_onChange = std::move(onChange); }
    bool isInside() const { return m_inside; }
    QWidget* trackedWidget() const { return m_tracked; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report(bool inside);

    QPointer<QWidget> m_tracked;
    std::function<void(bool)> m_onChange;
    bool m_inside = false;
};

} // namespace pluff

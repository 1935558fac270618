#pragma once
// How the tests of the window program end it after their last test, as it ends after its event
// loop: the delegate goes, then its windows.

#include "Pluff/App/Widgets/AppDelegate.h"

#include <QApplication>
#include <QWidget>

#include <memory>

namespace pluff::test {

inline void endProgram(std::unique_ptr<AppDelegate>& delegate) {
    delegate.reset();
    for (QWidget* window : QApplication::topLevelWidgets()) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* window : QApplication::topLevelWidgets()) delete window;
}

} // namespace pluff::test

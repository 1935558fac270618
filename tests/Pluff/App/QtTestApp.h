#pragma once
// One QApplication for the tests of this folder, made on first use (tests run on the main thread).

#include <QApplication>

namespace pluff::test {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "pluff-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace pluff::test

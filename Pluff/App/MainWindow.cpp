#include "Pluff/App/MainWindow.h"

namespace pluff {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("pluff-main-window"));
    setWindowTitle(QStringLiteral("Pluff"));
    resize(1200, 760);
}

} // namespace pluff

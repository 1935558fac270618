#pragma once

#include <QMainWindow>

namespace pluff {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace pluff

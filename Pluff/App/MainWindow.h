#pragma once

#include <QMainWindow>
#include <QStringList>

class QListWidget;

namespace pluff {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // The window's import of files handed over from outside (a second launch, `pluff-cli open`):
    // keeps the existing regular files, adds them to the list and brings the window up. Answers
    // how many it took.
    int importFiles(const QStringList& files);

signals:
    void filesImported(const QStringList& files);

private:
    QListWidget* list_ = nullptr;
};

} // namespace pluff

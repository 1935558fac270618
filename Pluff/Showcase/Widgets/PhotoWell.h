#pragma once
// A view of the showcase window (ShowcaseViews.h lists them all).

#include "Pluff/Showcase/ShowcaseModel.h"

#include <QFrame>
#include <QWidget>

#include <functional>

#include <filesystem>
#include <optional>
#include <vector>

class QMimeData;

namespace pluff {

class PhotoWell : public QFrame {
    Q_OBJECT
public:
    explicit PhotoWell(std::function<void(const std::vector<std::filesystem::path>&)> onDrop, QWidget* parent = nullptr);
    void setPicture(const std::optional<Image>& picture);
    bool isTargeted() const { return targeted_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::function<void(const std::vector<std::filesystem::path>&)> onDrop_;
    QImage picture_;
    bool targeted_ = false;
};

// Files dropped on a widget, as local paths.
std::vector<std::filesystem::path> droppedFiles(const QMimeData* data);

} // namespace pluff

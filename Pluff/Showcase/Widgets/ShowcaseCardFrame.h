#pragma once
// The showcase window's cards: the pack and hero cards, the photo wells and the gallery's photo
// box are all a faint rounded panel. A card given a drop handler takes files dropped on it and is
// outlined in the highlight colour while a drag with files hovers over it. Main thread.

#include <QFrame>

#include <filesystem>
#include <functional>
#include <vector>

class QMimeData;
class QPainter;

namespace pluff {

// Files dropped on a widget, as local paths.
std::vector<std::filesystem::path> droppedFiles(const QMimeData* data);

class CardFrame : public QFrame {
    Q_OBJECT
public:
    using DropHandler = std::function<void(const std::vector<std::filesystem::path>&)>;

    // `fill` is the panel's strength: the placeholder text colour at that opacity.
    explicit CardFrame(double fill = 0.08, QWidget* parent = nullptr);
    void acceptFileDrops(DropHandler handler);
    bool isTargeted() const { return targeted_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // What a card draws on its panel, under the outline.
    virtual void paintContent(QPainter&) {}
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);

    double fill_;
    DropHandler onDrop_;
    bool targeted_ = false;
};

} // namespace pluff

#pragma once
// A list row made only when it first comes into view (the filter lists' rows). Main thread.

#include <QTimer>
#include <QWidget>

#include <functional>

namespace pluff::showcaseparts {

// A list row made only when it first comes into view, so a pack with many filters builds, and
// renders thumbnails for, only the rows the user scrolls to. Until then it holds the room of about
// one row. The list builds the rows in view as it is shown, laid out or scrolled; a first paint
// (which only a row in view gets) builds it too, on the next turn of the event loop.
class LazyRow : public QWidget {
public:
    LazyRow(int placeholderHeight, std::function<void(QWidget*)> build) : build_(std::move(build)) {
        setMinimumHeight(placeholderHeight);
    }
    bool isBuilt() const { return !build_; }
    // Builds the row when it is on show in its scroll area.
    void buildIfInView() {
        if (build_ && isVisible() && !visibleRegion().isEmpty()) build();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!build_ || scheduled_) return;
        scheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            scheduled_ = false;
            // Hidden since: a section left, or a list rebuilt and this row on its way out.
            if (build_ && isVisible()) build();
        });
    }

private:
    void build() {
        const auto made = std::move(build_);
        build_ = nullptr;
        setMinimumHeight(0);
        made(this);
    }
    std::function<void(QWidget*)> build_;
    bool scheduled_ = false;
};

} // namespace pluff::showcaseparts

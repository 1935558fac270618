#pragma once
// The credit of an added stock photo over the main window's preview: a small pill at the bottom
// left, "Photo by <name> on Unsplash" beside the preview's control bar when it fits there, above
// the bar when not, and "<name> / Unsplash" above it when even that is too narrow. The name and
// the service link to their pages (only links to the service's own web site); names are shown as
// text, never as markup. Moves between places in 0.2 s. No credit: nothing shown, and the whole
// preview takes clicks. Main thread.

#include "Pluff/Unsplash/UnsplashLayout.h"

#include <QLabel>
#include <QPointer>

#include <functional>
#include <memory>

class QPropertyAnimation;

namespace pluff {

class Item;
class Model;

class SourceCreditLabel final : public QLabel {
    Q_OBJECT
public:
    // A child of `pane`, following the model's current item; `bar` is the preview's control bar.
    SourceCreditLabel(QWidget& pane, Model& model, QWidget* bar);

    SourceCreditPlacement placement() const { return m_placement; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();
    QString html(bool shortForm) const;

    QWidget& m_pane;
    Model& m_model;
    QPointer<QWidget> m_bar;
    SourceCreditPlacement m_placement = SourceCreditPlacement::besideBar;
    bool m_hovering = false;
    bool m_placed = false;
    QPropertyAnimation* m_move = nullptr;
};

} // namespace pluff

#pragma once
// A view of the showcase window (ShowcaseViews.h lists them all).

#include "Pluff/Showcase/ShowcaseModel.h"

#include <QLabel>
#include <QWidget>

namespace pluff {

class MiddleTruncatedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleTruncatedLabel(QWidget* parent = nullptr);
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pluff

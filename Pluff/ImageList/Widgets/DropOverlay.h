#pragma once
// What the image list column shows around drops.
//
// - DragOverlayContainer: while a drag is over a non-empty list (not over the preview), two zones
//   cover the list: "Replace Images" over its top third (H/3 − 11 high, so that its lower edge and
//   half the 6-point gap meet the line where the drag session switches zone) and "Add Images" below;
//   8 points of padding. The zone under the pointer is filled with the window text at 0.11 (dark)
//   or 0.14 (light), the other at 0.05 or 0.06; the zones fade in and out over 0.15 s.
// - NoticeToasts: at the bottom centre of the column, the import-failure notice above the replace
//   notice, each a capsule (12-point text): "Replaced 5 images · Undo", and "3 images couldn’t be
//   added" with its help text as tooltip, hidden by a click anywhere on it.
// Neither takes drops; the zones take no clicks. Main thread.

#include "Pluff/Model/Model.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace pluff {

class DragSession;
class ImportFailureNotice;
class ReplaceNotice;

// The localised title of a zone: "Replace Images" or "Add Images".
QString dropZoneTitle(DropZone zone);
// The fill opacity of a zone.
double dropZoneFillOpacity(bool dark, bool hovered);

class DragOverlayContainer : public QWidget {
    Q_OBJECT
public:
    DragOverlayContainer(DragSession& session, Model& model, QWidget* parent = nullptr);

    // Whether the zones are shown (the fade aside).
    bool zonesShown() const { return m_shown; }
    // The two zones' rectangles for the widget's present size.
    QRectF zoneRect(DropZone zone) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    DragSession& m_session;
    Model& m_model;
    bool m_shown = false;
    double m_opacity = 0;
    QElapsedTimer m_fadeClock;
    double m_fadeFrom = 0;
    QTimer m_animation;
};

// One capsule notice.
class NoticeCapsule : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class NoticeToasts : public QWidget {
    Q_OBJECT
public:
    // Lays itself at the bottom centre of `column` and follows its size.
    NoticeToasts(ReplaceNotice& replace, ImportFailureNotice& failure, QWidget* column);

    NoticeCapsule* replaceToast() const { return m_replace; }
    NoticeCapsule* failureToast() const { return m_failure; }
    QLabel* replaceText() const { return m_replaceText; }
    QLabel* failureText() const { return m_failureText; }
    QLabel* failureNames() const { return m_failureNames; }
    // "Not enough room in /var/tmp" under the count, when that was why.
    QLabel* failureReason() const { return m_failureReason; }
    QPushButton* undoButton() const { return m_undo; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    ReplaceNotice& m_replaceNotice;
    ImportFailureNotice& m_failureNotice;
    NoticeCapsule* m_failure;
    QLabel* m_failureText;
    QLabel* m_failureNames;
    QLabel* m_failureReason;
    NoticeCapsule* m_replace;
    QLabel* m_replaceText;
    QPushButton* m_undo;
};

} // namespace pluff

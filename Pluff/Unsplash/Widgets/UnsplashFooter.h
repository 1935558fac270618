#pragma once
// The search window's footer, at its bottom right: a pill with the pick count (which opens the
// list of picked photos) and a button that clears the pick, or while photos download a spinner,
// "Downloading 4 Photos…" and Cancel, or an error that came while results are shown; then the add
// button. Texts are shown whole: the pill yields width before the add button does, and a text
// that needs a second line gets it. Main thread.

#include "Pluff/Items/EditHistory.h"
#include "Pluff/Unsplash/UnsplashSearchModel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace pluff {

class Spinner;

class UnsplashFooter final : public QWidget {
    Q_OBJECT
public:
    UnsplashFooter(UnsplashSearchModel& model, EditHistory& history, QWidget* parent = nullptr);

    // Shows the model's state.
    void follow();

    QWidget* pill() const { return m_pill; }
    QPushButton* countButton() const { return m_count; }
    QToolButton* deselectButton() const { return m_deselect; }
    QLabel* statusLabel() const { return m_status; }
    QToolButton* cancelButton() const { return m_cancel; }
    QPushButton* addButton() const { return m_add; }
    QWidget* spinner() const;

signals:
    void countClicked();

private:
    QWidget* buildPill();

    UnsplashSearchModel& m_model;
    EditHistory& m_history;
    QWidget* m_pill = nullptr;
    QPushButton* m_count = nullptr;
    QToolButton* m_deselect = nullptr;
    Spinner* m_spinner = nullptr;
    QLabel* m_status = nullptr;
    QToolButton* m_cancel = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace pluff

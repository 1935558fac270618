#pragma once
// The General page's form: the pack's name and type, bound straight to the pack, and its
// identifier, edited as text and applied through the pack manager (`EffectsController::changeID`),
// which trims it and refuses an empty one or one another loaded pack has. A refusal shows the red
// line "Another loaded pack has this ID, or it's empty." and keeps the typed text; an accepted id
// is shown as stored. The id is applied on Return, by "New ID" (a new upper-case UUID), and when
// the form goes (another page, the window closing). Main thread.

#include <QPointer>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pluff {

class EffectsController;
class PluffPack;

class PackSettingsForm : public QWidget {
    Q_OBJECT
public:
    PackSettingsForm(std::shared_ptr<PluffPack> pack, EffectsController& packs, QWidget* parent = nullptr);
    ~PackSettingsForm() override;

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* idField() const { return m_id; }
    QPushButton* newIDButton() const { return m_newID; }
    QComboBox* typePicker() const { return m_type; }
    bool idRejected() const { return m_idRejected; }

    // Applies the id field's text (see above).
    void commitID();
    void newRandomID();

private:
    void refresh();

    std::shared_ptr<PluffPack> m_pack;
    EffectsController& m_packs;
    QLineEdit* m_name;
    QLineEdit* m_id;
    QPushButton* m_newID;
    QWidget* m_rejectedRow;
    QComboBox* m_type;
    bool m_idRejected = false;
};

} // namespace pluff

#pragma once
// The confirmation before every image leaves the list ("Remove All Images" in the File menu):
// nothing is asked when the list is empty; "Remove All" empties it (with the trash sound when
// interface sounds are on); "Cancel" leaves it as it was. The alert is modal to the window it is
// shown on. Main thread.

#include <QObject>
#include <QPointer>

#include <QMessageBox>
class QWidget;

namespace pluff {

class Model;

class RemoveAllConfirmation : public QObject {
    Q_OBJECT
public:
    static RemoveAllConfirmation& shared();
    using QObject::QObject;

    // Shows the alert on `window` (none: no parent) unless the list is empty or it shows already.
    void request(Model& model, QWidget* window);
    bool isPresented() const { return !m_alert.isNull(); }
    // The alert while it shows.
    QMessageBox* alert() const { return m_alert; }

signals:
    void presentedChanged(bool presented);

private:
    QPointer<QMessageBox> m_alert;
};

} // namespace pluff

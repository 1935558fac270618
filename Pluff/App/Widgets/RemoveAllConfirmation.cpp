/*
 * Asks before the list is emptied. request() opens the alert without waiting, and the answer
 * arrives later through buttonClicked. m_alert blocks a second request while the alert lives, and
 * its destruction, not the click, reports the end.
 */
#include "Pluff/App/Widgets/RemoveAllConfirmation.h"

#include "Pluff/Model/Model.h"

#include <QMessageBox>
#include <QPushButton>

namespace pluff {

RemoveAllConfirmation& RemoveAllConfirmation::shared() {
    static auto* confirmation = new RemoveAllConfirmation();
    return *confirmation;
}

void RemoveAllConfirmation::request(Model& model, QWidget* window) {
    if (model.items().empty() || m_alert) return;
    auto* alert = new QMessageBox(window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(tr("Are you sure you want to remove all images?"));
    alert->setInformativeText(tr("This action will not delete your original files."));
    QPushButton* remove = alert->addButton(tr("Remove All"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The model can go while the alert is up; the guarded pointer is then null and the click
    // removes nothing.
    QPointer<Model> target(&model);
    connect(alert, &QMessageBox::buttonClicked, this, [this, remove, target](QAbstractButton* button) {
        if (button == remove && target) target->removeAllItems(true);
    });
    // Tied to destruction, so closing by whatever way reports the end exactly once.
    connect(alert, &QObject::destroyed, this, [this] { emit presentedChanged(false); });
    m_alert = alert;
    alert->open();
    emit presentedChanged(true);
}

} // namespace pluff

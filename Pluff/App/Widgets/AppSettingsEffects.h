#pragma once
// The Effects settings pane: the built-in and installed effect packs sorted by name, each with a
// switch; "Load Pack…" (copies pack files into the packs folder and selects the first new one),
// "Export Packs" (shown while any pack is not built in: copies their files into a chosen folder),
// "Remove" (installed packs only, after a confirmation), and the "Show effect on image list
// thumbnails" setting. Main thread.
//
// Every failure is shown (an alert on the settings window): a pack file that does not install, a
// pack whose file cannot be deleted (it stays listed), a switch whose state cannot be saved, a
// pack that cannot be exported.

#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Interface/Widgets/SettingsControls.h"

#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <vector>

class QListWidget;
class QPushButton;

namespace pluff {

class EffectsController;
class UserDefaults;

class AppSettingsEffects : public SettingsPane {
    Q_OBJECT
public:
    AppSettingsEffects(EffectsController& effects, UserDefaults& defaults, QWidget* parent = nullptr);

    // The listed packs, in order: built-in and installed ones, by name.
    const std::vector<std::shared_ptr<PluffPack>>& listedPacks() const { return m_listed; }
    std::shared_ptr<PluffPack> selectedPack() const;
    void selectPack(const std::shared_ptr<PluffPack>& pack);

    QListWidget* list() const { return m_list; }
    QPushButton* loadButton() const { return m_load; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* removeButton() const { return m_remove; }
    // The alert or confirmation shown last, while it is open.
    QMessageBox* alert() const { return m_alert; }

    // What the buttons do once their dialog has answered: install the chosen files (then select
    // the first installed pack among them on the next turn of the event loop), export into a
    // folder, switch a pack, remove the selected pack.
    void loadPacks(const QStringList& files);
    void exportPacks(const QString& folder);
    void setPackEnabled(PluffPack& pack, bool enabled);
    void removePack(const std::shared_ptr<PluffPack>& pack);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyListStyle();
    void rebuild();
    void updateButtons();
    void chooseFiles();
    void chooseFolder();
    void confirmRemove();
    void showAlert(const QString& title, const QString& message);

    EffectsController& m_effects;
    std::vector<std::shared_ptr<PluffPack>> m_listed;
    QListWidget* m_list;
    QPushButton* m_load;
    QPushButton* m_export;
    QPushButton* m_remove;
    QPointer<QMessageBox> m_alert;
};

} // namespace pluff

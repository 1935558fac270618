#pragma once
// The packs list window, "Effects Pack Editor": every pack the pack manager has loaded, in load
// order. A double click opens the pack's editor address; "New" (Ctrl+N) adds a pack "New Pack" of
// effects with a new id, selects it and opens its editor; "Load" (Ctrl+O) loads pack files where
// they lie (the messages of those that do not open are shown); "Close" (Ctrl+W) unloads the
// selected pack, first asking when the pack was never saved or is open in an editor window, as
// its edits live only in memory until saved. No file is written or deleted here. Main thread.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QListWidget;

namespace pluff {

class EffectsController;
class PluffPack;

class PacksEditor : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        EffectsController* packs = nullptr; // none: the shared pack manager
        // Opens an address of the application (the shell's link routing).
        std::function<void(const QString& link)> openLink;
        // Whether an editor window has the pack open.
        std::function<bool(const std::string& packID)> isOpenInEditor;
        // The "Load" panel: the chosen pack files, or none when cancelled. None: a modal dialog.
        std::function<std::optional<QStringList>(QWidget* window)> choosePackFiles;
    };

    explicit PacksEditor(QWidget* parent = nullptr);
    explicit PacksEditor(Environment environment, QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }
    const std::shared_ptr<PluffPack>& selectedPack() const { return m_selected; }
    void setSelectedPack(std::shared_ptr<PluffPack> pack);
    QAction* closeAction() const { return m_close; }
    QAction* loadAction() const { return m_load; }
    QAction* newAction() const { return m_new; }

    void openEditor(const PluffPack& pack);
    void newPack();
    void closeSelectedPack();
    void loadPacks();
    // Loads the files and shows what did not load.
    void loadPackFiles(const QStringList& files);

private:
    void refresh();

    Environment m_environment;
    EffectsController& m_packs;
    QListWidget* m_list;
    std::shared_ptr<PluffPack> m_selected;
    QAction* m_close;
    QAction* m_load;
    QAction* m_new;
    std::vector<QMetaObject::Connection> m_nameConnections;
    bool m_refreshing = false;
};

} // namespace pluff

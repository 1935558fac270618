#pragma once
// The image list column's toolbar button for bringing images in ("Add Images"). A click opens a
// small menu 4 points under the button: "Add Images…" (the import panel) and "Add from
// Unsplash…" (the stock-photo search window). Without a usable stock-photo service the button
// opens the import panel at once. The panel's images follow the replace preference unless Alt
// was held at the click or is held when the panel is confirmed, which appends them.
// Main thread.

#include "Pluff/App/Widgets/ImportPanel.h"

#include <QToolButton>

#include <functional>

class QMenu;

namespace pluff {

class StockPhotoSource;

class AddImagesButton : public QToolButton {
    Q_OBJECT
public:
    struct Parts {
        StockPhotoSource* stockPhotos = nullptr; // none: the shared source
        // Opens the import panel; none: presentImportImagesPanel over this window.
        std::function<void(std::function<void(ImportPanelResult)>)> presentPanel;
        std::function<bool()> altKeyHeld;        // none: the keyboard's state
        ImportEnvironment import;                // how the chosen images are imported
    };

    explicit AddImagesButton(Parts parts, QWidget* parent = nullptr);

    // The button's action: the menu, or the import panel at once.
    void showMenu();
    // "Add Images…".
    void addImagesItem();
    // The menu last shown (owned by the button until the next one).
    QMenu* lastMenu() const { return m_menu; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateIcon();

    Parts m_parts;
    QMenu* m_menu = nullptr;
};

} // namespace pluff

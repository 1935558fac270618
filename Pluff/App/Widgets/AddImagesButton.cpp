/*
 * Turns a click into either a two-entry menu or a direct run of the import panel, and passes the
 * panel's result to importChosenImages. Collaborators come from m_parts, with a shared or system
 * fallback for those left unset. The icon is a pixmap drawn in one fixed colour, so changeEvent
 * has it drawn again when the window's activation or the palette changes.
 */
#include "Pluff/App/Widgets/AddImagesButton.h"

#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Model/StockPhotos.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>

namespace pluff {

AddImagesButton::AddImagesButton(Parts parts, QWidget* parent) : QToolButton(parent), m_parts(std::move(parts)) {
    setObjectName(QStringLiteral("pluff-add-images-button"));
    setToolTip(QCoreApplication::translate("AddImagesButton", "Add Images"));
    setAutoRaise(true);
    setFixedSize(36, 28);
    setIconSize(QSize(20, 20));
    updateIcon();
    connect(this, &QToolButton::clicked, this, &AddImagesButton::showMenu);
}

void AddImagesButton::updateIcon() {
    // Secondary while the window is inactive.
    const QColor colour = isActiveWindow() ? palette().color(QPalette::WindowText) : secondaryTextColor(palette());
    setIcon(QIcon(symbolPixmap("photo.badge.plus", iconSize(), colour, devicePixelRatioF())));
}

void AddImagesButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange) updateIcon();
}

void AddImagesButton::showMenu() {
    StockPhotoSource& stock = m_parts.stockPhotos ? *m_parts.stockPhotos : StockPhotoSource::shared();
    if (!stock.isAvailable() || !window()->isVisible()) return addImagesItem();
    // The previous menu lives until this point, which keeps lastMenu() valid after the menu
    // closes. On the first click the pointer is null and the delete does nothing.
    delete m_menu;
    m_menu = new QMenu(this);
    m_menu->addAction(QCoreApplication::translate("AddImagesButton", "Add Images…"), this, &AddImagesButton::addImagesItem);
    // The entry holds the source by reference, so the source must outlive this menu.
    m_menu->addAction(
        QCoreApplication::translate("AddImagesButton", "Add from Unsplash…",
                                    "Add Images toolbar menu: search Unsplash for photos to add"),
        this, [&stock] { stock.showSearchWindow(); });
    m_menu->popup(mapToGlobal(QPoint(0, height() + 4)));
}

void AddImagesButton::addImagesItem() {
    const bool alt = m_parts.altKeyHeld ? m_parts.altKeyHeld() : altKeyHeld();
    // Captures copies and not the button, so the panel may finish after the button is gone.
    auto completion = [alt, import = m_parts.import](const ImportPanelResult& result) {
        importChosenImages(result, std::nullopt, alt, import);
    };
    if (m_parts.presentPanel)
        m_parts.presentPanel(std::move(completion));
    else
        presentImportImagesPanel(std::move(completion), window());
}

} // namespace pluff

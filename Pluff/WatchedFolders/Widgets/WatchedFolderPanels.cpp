/*
 * Opens Qt's folder dialog over the host window and returns at once; the chosen folders reach the
 * completion when the dialog is accepted. The dialog deletes itself on closing, and the host keeps
 * no pointer to it.
 */
#include "Pluff/WatchedFolders/Widgets/WatchedFolderPanels.h"

#include <QAbstractItemView>
#include <QFileDialog>

namespace pluff {

void DialogWatchedFolderPanelHost::chooseFolders(const QString& message, const QString& prompt,
                                                 const std::filesystem::path& startFolder, bool multiple,
                                                 Completion completion) {
    auto* dialog = new QFileDialog(m_window ? m_window->window() : nullptr, message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Must stay off the native dialog: the search for "listView" and "treeView" below finds Qt's
    // own child views.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    if (!startFolder.empty()) dialog->setDirectory(QString::fromStdString(startFolder.string()));
    // Qt's own dialog picks one folder unless its views may select more.
    if (multiple) {
        for (auto* view : dialog->findChildren<QAbstractItemView*>(QStringLiteral("listView")))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (auto* view : dialog->findChildren<QAbstractItemView*>(QStringLiteral("treeView")))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    // The completion is copied because it outlives this call. The selection is read while the
    // dialog still exists, as WA_DeleteOnClose deletes it later from the event loop.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        if (result != QDialog::Accepted) return;
        std::vector<std::filesystem::path> chosen;
        for (const QString& file : dialog->selectedFiles()) chosen.emplace_back(file.toStdString());
        if (!chosen.empty()) completion(std::move(chosen));
    });
    dialog->open();
}

} // namespace pluff

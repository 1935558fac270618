/*
 * Offers a newer version and reports the outcome of update checks. The dialog compares the feed's
 * version with the running one and hands the release link to openURL_, or to the desktop when none
 * was given. connectUpdateDialogs ties the updater's three signals to windows: a found update
 * always shows, while the other two outcomes show only when the user asked for the check.
 */
#include "Pluff/App/Widgets/UpdateDialog.h"

#include "Pluff/Runtime/AppInfo.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace pluff {

namespace {
// Gives "2.1 (340)", or just "340" when there is no short version.
QString versionText(const QString& shortVersion, const QString& build) {
    return shortVersion.isEmpty() ? build : shortVersion + QStringLiteral(" (") + build + QStringLiteral(")");
}
} // namespace

bool UpdateDialog::isOpenableLink(const QUrl& link) { return isWebPageLink(link); }

UpdateDialog::UpdateDialog(const AppcastItem& item, OpenURL openURL, QWidget* parent)
    : QDialog(parent), item_(item), openURL_(std::move(openURL)) {
    setWindowTitle(tr("Software Update"));
    auto* icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);

    auto* heading = new QLabel(tr("A new version of Pluff is available!"));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    heading->setFont(bold);
    // Both texts go into one arg() call, so a "%2" inside the first is not taken for a
    // placeholder.
    auto* detail = new QLabel(tr("Pluff %1 is now available—you have %2. Would you like to open its download page?")
                                  .arg(versionText(item.shortVersion, QString::number(item.build)),
                                       versionText(appVersion(), appBuild())));
    detail->setWordWrap(true);
    auto* release = new QLabel;
    release->setTextFormat(Qt::PlainText); // the feed's text, never markup
    release->setText(item.title);

    auto* buttons = new QDialogButtonBox;
    download_ = buttons->addButton(tr("Download"), QDialogButtonBox::AcceptRole);
    QPushButton* later = buttons->addButton(tr("Later"), QDialogButtonBox::RejectRole);
    download_->setDefault(true);
    // An offer with an unusable link still shows, but only "Later" can be chosen.
    download_->setEnabled(isOpenableLink(item.link));
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    connect(download_, &QPushButton::clicked, this, [this] {
        // The same test guards the opening itself, so the rule does not hang on the button's state
        // alone.
        if (!isOpenableLink(item_.link)) return; // only web pages, never a file or a program
        if (openURL_) openURL_(item_.link);
        else QDesktopServices::openUrl(item_.link);
        accept();
    });

    auto* text = new QVBoxLayout;
    text->addWidget(heading);
    text->addWidget(detail);
    text->addWidget(release);
    text->addStretch();
    text->addWidget(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon);
    layout->addLayout(text, 1);
    setMinimumWidth(460);
}

// The updater is also each connection's context, so the connections end with it.
void connectUpdateDialogs(AppUpdater& updater) {
    QObject::connect(&updater, &AppUpdater::updateFound, &updater, [](const AppcastItem& item, bool) {
        // Has no parent and does not block; it frees itself when closed, so nothing here keeps a
        // pointer to it.
        auto* dialog = new UpdateDialog(item);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        dialog->raise();
    });
    QObject::connect(&updater, &AppUpdater::noUpdateFound, &updater, [](bool userInitiated) {
        if (!userInitiated) return;
        // Unlike the offer above, this waits in a nested event loop until it is dismissed, as does
        // the warning below.
        QMessageBox::information(nullptr, QObject::tr("Software Update"), QObject::tr("You’re up to date!"),
                                 QMessageBox::Ok);
    });
    QObject::connect(&updater, &AppUpdater::checkEnded, &updater, [](const QString& error, bool userInitiated) {
        if (!userInitiated) return;
        QMessageBox::warning(nullptr, QObject::tr("Software Update"),
                             QObject::tr("Pluff couldn’t check for updates.") + QStringLiteral("\n\n") + error);
    });
}

} // namespace pluff

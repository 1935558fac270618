#pragma once
// The offer of a newer version: its title and version against ours, "Download", which opens the
// release page in the browser, and "Later". Nothing is downloaded here; a link that is not http(s)
// is never opened (the button is then disabled). Main thread.

#include "Pluff/Updates/AppUpdater.h"

#include <QDialog>

#include <functional>

class QPushButton;

namespace pluff {

class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    using OpenURL = std::function<void(const QUrl&)>;
    // `openURL` none: the desktop's browser.
    explicit UpdateDialog(const AppcastItem& item, OpenURL openURL = {}, QWidget* parent = nullptr);

    static bool isOpenableLink(const QUrl& link);
    QPushButton* downloadButton() const { return download_; }

private:
    AppcastItem item_;
    OpenURL openURL_;
    QPushButton* download_;
};

// Shows the offer whenever the updater finds a newer version, and tells the user after a check
// they asked for that found nothing or failed.
void connectUpdateDialogs(AppUpdater& updater);

} // namespace pluff

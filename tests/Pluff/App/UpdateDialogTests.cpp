/*
 * Checks the dialog that offers a newer release. Its download button passes the release's link to
 * the callback given at construction and accepts the dialog, but only when the link leads to a web
 * page. The callback here just collects the addresses, so no browser starts.
 */
#include "Pluff/App/Widgets/UpdateDialog.h"

#include "tests/Support/WindowTests.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace pluff {
namespace {

AppcastItem release(const QString& link) {
    return AppcastItem{QStringLiteral("Pluff 1.4 — faster exports"), QStringLiteral("1.4"), 180, QUrl(link)};
}

TEST(UpdateDialog, DownloadOpensTheReleasePage) {
    test::widgetsApp();
    std::vector<QUrl> opened;
    UpdateDialog dialog(release("https://example.org/pluff/1.4"), [&](const QUrl& url) { opened.push_back(url); });
    dialog.show();
    test::saveScreenshot(dialog, "update-dialog");
    ASSERT_TRUE(dialog.downloadButton()->isEnabled());
    dialog.downloadButton()->click();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.org/pluff/1.4")});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(UpdateDialog, ALinkThatIsNoWebPageIsNeverOpened) {
    test::widgetsApp();
    for (const char* link : {"file:///usr/bin/xterm", "javascript:alert(1)", "", "ftp://example.org/pluff.tar", "https://"}) {
        std::vector<QUrl> opened;
        UpdateDialog dialog(release(link), [&](const QUrl& url) { opened.push_back(url); });
        EXPECT_FALSE(dialog.downloadButton()->isEnabled()) << link;
        dialog.downloadButton()->click();
        EXPECT_TRUE(opened.empty()) << link;
    }
}

} // namespace
} // namespace pluff

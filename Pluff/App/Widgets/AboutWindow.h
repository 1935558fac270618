#pragma once
// The About window: the application's icon, name, version and build, the tagline, three buttons
// (Acknowledgements, Website, Check for Updates…), the maker's logo and the copyright line, over a
// soft glow of the accent colour. One window at a time, kept by AboutController.
//
// - show(): builds the window when there is none (320 wide, as high as its content, not
//   resizable, movable by its background), centres it on the screen of the active window and
//   brings it forward; once the event loop has turned it is centred again (its first layout may
//   change its size). Asked again while open, it is centred again and brought forward. Closing
//   it (close button, Escape, Ctrl+W) drops it; the next show() builds a new one.
// - The version line reads "Version 4.0 (1234)". Clicking it puts exactly "Pluff 4.0 (1234)" on
//   the clipboard as plain text and shows "Copied" in its place (a 0.15 s cross-fade); each
//   click starts its own 1.5 s countdown and the first to end brings the version line back.
// - The copyright line is the build's; an empty one gives a fallback line.
// - The buttons sit in one row when it fits the content width, else in a column: the first two
//   in a row, "Check for Updates…" under them.
// - The logo opens the website; with Alt held (Ctrl+Alt too) it opens the internal options, as
//   Alt+D does while the window has the focus; their checkbox
//   "Enable Debug Menu" is stored under "debugMenuEnabled" when the dialog ends (whatever the
//   button): as a window-modal dialog on the active window, or application-modal without one.
// - Links are opened only when they are http(s) pages with a host (isWebPageLink).
//
// Main thread.

#include "Pluff/App/ShellSettings.h"
#include "Pluff/Interface/Widgets/EscapeClosableWindow.h"
#include "Pluff/Interface/Widgets/WindowBackgrounds.h"
#include "Pluff/Runtime/AppInfo.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUrl>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;

namespace pluff {

class SingleShotTimer;
class TimerSource;
class UserDefaults;

struct AboutOptions {
    UserDefaults* defaults = nullptr;                           // none: the shared settings
    QString version = appVersion();
    QString build = appBuild();
    QString copyright = appCopyright();
    std::function<void(const QUrl&)> openURL;                   // none: the desktop's browser
    std::function<void()> showAcknowledgements;                 // none: the Acknowledgements window
    std::function<void()> checkForUpdates;                      // none: the shared updater, asked by the user
    std::function<Qt::KeyboardModifiers()> keyboardModifiers;   // none: the keys held now
    TimerSource* timers = nullptr;                              // none: Qt's timers
};

// The version, "Copied" in its place for 1.5 s after a click.
class VersionButton : public QAbstractButton {
    Q_OBJECT
public:
    VersionButton(QString version, QString build, TimerSource& timers, QWidget* parent = nullptr);

    // "Version 4.0 (1234)" and "Pluff 4.0 (1234)".
    QString versionLine() const;
    QString clipboardText() const;
    bool isCopied() const { return m_copied; }
    // How far the cross-fade is towards "Copied" (0 … 1).
    qreal copiedOpacity() const { return m_fade; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void copy();
    void setCopied(bool copied);

    QString m_version;
    QString m_build;
    TimerSource& m_timers;
    std::vector<std::unique_ptr<SingleShotTimer>> m_resets;
    bool m_copied = false;
    qreal m_fade = 0;
    QVariantAnimation m_fadeAnimation;
};

// The three buttons: one row when it fits the width, else a column.
class AboutButtons : public QWidget {
    Q_OBJECT
public:
    explicit AboutButtons(QWidget* parent = nullptr);

    QPushButton* acknowledgements() const { return m_buttons[0]; }
    QPushButton* website() const { return m_buttons[1]; }
    QPushButton* checkForUpdates() const { return m_buttons[2]; }
    bool fitsInRow(int width) const;
    bool isRow() const { return fitsInRow(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowWidth(int first, int last) const;
    QPushButton* m_buttons[3];
};

// The maker's logo as a button, in the accent colour.
class MakerLogoButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MakerLogoButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The window's content on its background.
class AboutView : public VisualEffectView {
    Q_OBJECT
public:
    static constexpr int width = 320;

    AboutView(const AboutOptions& options, TimerSource& timers, QWidget* parent = nullptr);

    VersionButton* versionButton() const { return m_version; }
    AboutButtons* buttons() const { return m_buttons; }
    MakerLogoButton* logoButton() const { return m_logo; }
    QLabel* copyrightLabel() const { return m_copyright; }
    static QString fallbackCopyright();
    // The opacity of the accent glow: 0.35 in a dark palette, 0.25 in a light one.
    static qreal glowOpacity(bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VersionButton* m_version;
    AboutButtons* m_buttons;
    MakerLogoButton* m_logo;
    QLabel* m_copyright;
};

class AboutController : public QObject {
    Q_OBJECT
public:
    static AboutController& shared();

    explicit AboutController(AboutOptions options = {}, QObject* parent = nullptr);
    ~AboutController() override;

    void show();
    EscapeClosableWindow* window() const { return m_window; }
    AboutView* view() const;

    void openWebsite();
    // The internal options; `over` is the window the dialog is modal to (none: the application).
    void showInternalOptions(QWidget* over);

private:
    UserDefaults& defaults() const;

    AboutOptions m_options;
    QPointer<EscapeClosableWindow> m_window;
};

} // namespace pluff

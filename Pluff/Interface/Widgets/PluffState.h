#pragma once
// The application's appearance: which palette the windows draw with, which theme (PluffTheme)
// goes with it, and whether motion is reduced.
//
// The stored preference ("interfaceThemeKey", InterfacePreferences.h) decides:
//   dark, light  our own Fusion palette of that kind, whatever the desktop says;
//   automatic    the platform's palette (on Plasma the one kdeglobals gives), unless the settings
//                portal's colour scheme asks for the other kind than that palette is: then our
//                Fusion palette of the asked kind.
// The theme is PluffTheme::dark() when the resulting window colour is dark, else light().
//
// applyInterfaceTheme() runs at launch and when a main window appears (AppDelegate, Scenes),
// whenever the stored preference changes through UserDefaults, when the portal's colour scheme
// changes and when the platform changes its palette. Until it first runs the theme is the dark
// one, whatever the palette. Applying what is already applied changes nothing and signals nothing.
//
// Reduce motion: the portal's "enable-animations" set to false. Animated decoration stops while
// it is on; direct manipulation keeps working.
//
// Main thread; needs the QApplication.

#include "Pluff/Interface/Widgets/PluffTheme.h"
#include "Pluff/Runtime/InterfacePreferences.h"

#include <QObject>
#include <QPalette>

#include <array>

namespace pluff {

class AppearancePortal;
class UserDefaults;

class PluffState : public QObject {
    Q_OBJECT
public:
    // Built with the application's settings and the portal on the session bus, on first use.
    static PluffState& shared();

    // `portal` may be none (no desktop preferences); neither is owned.
    PluffState(UserDefaults& defaults, AppearancePortal* portal, QObject* parent = nullptr);
    ~PluffState() override;

    const PluffTheme& theme() const { return *m_theme; }
    // The built-in themes: light, then dark.
    std::array<const PluffTheme*, 2> themes() const { return {&PluffTheme::light(), &PluffTheme::dark()}; }
    InterfaceTheme interfaceTheme() const;
    bool reduceMotion() const;
    // Whether the windows now draw with a dark palette.
    bool isDark() const { return m_theme == &PluffTheme::dark(); }

    void applyInterfaceTheme();

    // Our own palettes.
    static QPalette darkPalette();
    static QPalette lightPalette();

signals:
    void themeChanged();
    void reduceMotionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Override { none, dark, light };

    UserDefaults& m_defaults;
    AppearancePortal* m_portal;
    const PluffTheme* m_theme;
    Override m_override = Override::none;
    // The platform's palette, as last seen while ours was not set.
    QPalette m_platformPalette;
    bool m_applying = false;
};

} // namespace pluff

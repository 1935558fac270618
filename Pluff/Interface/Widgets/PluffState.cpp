/*
 * Chooses between the platform's palette and one of two built-in ones, sets it on the application
 * and derives the theme from the window colour that results. Changes of the stored preference, the
 * portal's colour scheme and the platform's palette lead to applyInterfaceTheme(), which works out
 * the wanted override, sets a palette only if that differs from the current one, and signals a
 * theme change last. m_override and m_platformPalette remember what is set and what the platform
 * gave.
 */
#include "Pluff/Interface/Widgets/PluffState.h"

#include "Pluff/Interface/AppearancePortal.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QApplication>
#include <QEvent>

namespace pluff {

namespace {

// This is HSL lightness, with exactly 0.5 counting as light. The window colours below lie far from
// the limit: (43, 43, 45) gives about 0.17 and (239, 239, 240) about 0.94.
bool hasDarkWindow(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

struct PaletteColors {
    QColor window, windowText, base, alternateBase, text, button, buttonText, light, midlight, mid, dark, shadow,
        highlight, highlightedText, link, linkVisited, toolTipBase, toolTipText, placeholder, disabledText;
};

QPalette makePalette(const PaletteColors& c) {
    QPalette palette;
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, c.window},
        {QPalette::WindowText, c.windowText},
        {QPalette::Base, c.base},
        {QPalette::AlternateBase, c.alternateBase},
        {QPalette::Text, c.text},
        {QPalette::Button, c.button},
        {QPalette::ButtonText, c.buttonText},
        {QPalette::BrightText, Qt::white},
        {QPalette::Light, c.light},
        {QPalette::Midlight, c.midlight},
        {QPalette::Mid, c.mid},
        {QPalette::Dark, c.dark},
        {QPalette::Shadow, c.shadow},
        {QPalette::Highlight, c.highlight},
        {QPalette::HighlightedText, c.highlightedText},
        {QPalette::Link, c.link},
        {QPalette::LinkVisited, c.linkVisited},
        {QPalette::ToolTipBase, c.toolTipBase},
        {QPalette::ToolTipText, c.toolTipText},
        {QPalette::PlaceholderText, c.placeholder},
    };
    // This form of setColor() writes the active, inactive and disabled groups alike, so the
    // exceptions below must come after it.
    for (const auto& [role, color] : roles) palette.setColor(role, color);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, c.disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, c.mid);
    // Dividing the brightness by 1.15 takes the dark palette's blue of 232 to about 202, so a
    // selection in an inactive window is dimmer.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, c.highlight.darker(115));
    return palette;
}

} // namespace

// Needs the QApplication to exist at the first call. Both objects are its children and go with it,
// so the reference must not be used after that.
PluffState& PluffState::shared() {
    static auto* state = [] {
        auto* portal = new AppearancePortal(QDBusConnection::sessionBus(), qApp);
        return new PluffState(UserDefaults::shared(), portal, qApp);
    }();
    return *state;
}

PluffState::PluffState(UserDefaults& defaults, AppearancePortal* portal, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_portal(portal), m_theme(&PluffTheme::dark()),
      m_platformPalette(QApplication::palette()) {
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(interfaceThemeKey)) applyInterfaceTheme();
    });
    if (m_portal) {
        connect(m_portal, &AppearancePortal::colorSchemeChanged, this, &PluffState::applyInterfaceTheme);
        connect(m_portal, &AppearancePortal::reduceMotionChanged, this, &PluffState::reduceMotionChanged);
    }
    qApp->installEventFilter(this);
}

PluffState::~PluffState() {
    // qApp is already null when the application deletes this object as its child.
    if (qApp) qApp->removeEventFilter(this);
}

InterfaceTheme PluffState::interfaceTheme() const { return storedInterfaceTheme(m_defaults); }

bool PluffState::reduceMotion() const { return m_portal && m_portal->reduceMotion(); }

void PluffState::applyInterfaceTheme() {
    // setPalette() makes Qt send a palette change event, which can come back through
    // eventFilter(). A nested call returns at once and is not queued.
    if (m_applying) return;
    m_applying = true;
    Override wanted = Override::none;
    switch (interfaceTheme()) {
    case InterfaceTheme::dark:
        wanted = Override::dark;
        break;
    case InterfaceTheme::light:
        wanted = Override::light;
        break;
    case InterfaceTheme::automatic: {
        // Judged by the remembered platform palette, not the current one, which may be ours. With
        // a light platform and a portal asking for dark, our dark palette would otherwise pass for
        // the platform's, and the next call would take it away again.
        const bool platformIsDark = hasDarkWindow(m_platformPalette);
        const ColorSchemePreference asked = m_portal ? m_portal->colorScheme() : ColorSchemePreference::none;
        if (asked == ColorSchemePreference::dark && !platformIsDark) wanted = Override::dark;
        if (asked == ColorSchemePreference::light && platformIsDark) wanted = Override::light;
        break;
    }
    }
    if (wanted != m_override) {
        m_override = wanted;
        switch (wanted) {
        case Override::dark:
            QApplication::setPalette(darkPalette());
            break;
        case Override::light:
            QApplication::setPalette(lightPalette());
            break;
        case Override::none:
            // An empty palette resolves every colour from the platform's again.
            QApplication::setPalette(QPalette());
            // While ours was set, eventFilter() recorded nothing, so the remembered palette may be
            // out of date.
            m_platformPalette = QApplication::palette();
            break;
        }
    }
    // Read from the palette in force, so Override::none gets a matching theme too. Comparing
    // pointers works because dark() and light() return the same object each time.
    const PluffTheme* theme = hasDarkWindow(QApplication::palette()) ? &PluffTheme::dark() : &PluffTheme::light();
    // Cleared before the signal, so a receiver may call applyInterfaceTheme() again.
    m_applying = false;
    if (theme != m_theme) {
        m_theme = theme;
        emit themeChanged();
    }
}

bool PluffState::eventFilter(QObject* watched, QEvent* event) {
    // The platform changed its palette (a new desktop colour scheme): while ours is not set, the
    // windows already show it; the theme, or the choice of our palette, may have to follow.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !m_applying &&
        m_override == Override::none) {
        m_platformPalette = QApplication::palette();
        applyInterfaceTheme();
    }
    return QObject::eventFilter(watched, event);
}

// The window colour must stay under half lightness, or applyInterfaceTheme() would pair this
// palette with the light theme. Designated initializers have to keep the field order of
// PaletteColors.
QPalette PluffState::darkPalette() {
    return makePalette({
        .window = QColor(43, 43, 45),
        .windowText = QColor(236, 236, 238),
        .base = QColor(30, 30, 32),
        .alternateBase = QColor(38, 38, 40),
        .text = QColor(236, 236, 238),
        .button = QColor(58, 58, 61),
        .buttonText = QColor(236, 236, 238),
        .light = QColor(84, 84, 88),
        .midlight = QColor(66, 66, 70),
        .mid = QColor(48, 48, 51),
        .dark = QColor(24, 24, 26),
        .shadow = QColor(0, 0, 0),
        .highlight = QColor(48, 112, 232),
        .highlightedText = QColor(255, 255, 255),
        .link = QColor(100, 160, 255),
        .linkVisited = QColor(170, 140, 255),
        .toolTipBase = QColor(58, 58, 61),
        .toolTipText = QColor(236, 236, 238),
        .placeholder = QColor(142, 142, 147),
        .disabledText = QColor(112, 112, 117),
    });
}

// The window colour must stay at half lightness or above for the light theme to follow. The mid
// colour also marks the selection in disabled widgets, here (196, 196, 200).
QPalette PluffState::lightPalette() {
    return makePalette({
        .window = QColor(239, 239, 240),
        .windowText = QColor(29, 29, 31),
        .base = QColor(255, 255, 255),
        .alternateBase = QColor(245, 245, 246),
        .text = QColor(29, 29, 31),
        .button = QColor(246, 246, 247),
        .buttonText = QColor(29, 29, 31),
        .light = QColor(255, 255, 255),
        .midlight = QColor(246, 246, 247),
        .mid = QColor(196, 196, 200),
        .dark = QColor(160, 160, 164),
        .shadow = QColor(110, 110, 114),
        .highlight = QColor(40, 106, 222),
        .highlightedText = QColor(255, 255, 255),
        .link = QColor(28, 96, 214),
        .linkVisited = QColor(120, 70, 200),
        .toolTipBase = QColor(255, 255, 238),
        .toolTipText = QColor(29, 29, 31),
        .placeholder = QColor(138, 138, 142),
        .disabledText = QColor(160, 160, 164),
    });
}

} // namespace pluff

#pragma once
// The frame every inspector section shares: a header row above the section's controls, the
// controls shown only while the section is expanded, the expansion remembered in the settings,
// the bypass switch, the dimming of a bypassed section, and the card or divider look.
//
// - EnabledActionItem: the section container. Its expansion is the stored truth value
//   "inspectorSectionExpanded." + the untranslated title (when absent, the section's default:
//   collapsed unless it says otherwise) and follows every write of that key through
//   UserDefaults at once; clicking the header writes it. With a
//   section identifier it registers (identifier → key, expansion) with InspectorCardExpansions
//   and its header and expanded content as drag anchors; without one it still expands and
//   collapses but registers nothing. As a card (SectionContext::usesCards) it is drawn on a
//   rounded rectangle of radius 10 with a soft shadow and a hairline border, 10 pixels in from
//   the sides and 5 from the top and bottom; otherwise it has no background at all.
// - ActionHeader: symbol, title and the empty space after them toggle the expansion (one
//   button-like area); then the section's accessory controls, the bypass switch (only when the
//   section can be bypassed and has a toggle action) and the disclosure triangle. The symbol is
//   accent-coloured while the section is modified and not bypassed; symbol and title are
//   secondary in a dark palette and the neutral grey in a light one; a bypassed title is
//   secondary in both. No symbol leaves no gap.
// - InspectorBypassButton: the switch, on while the section is active. A click reports whether
//   Alt is held at that moment (QGuiApplication::queryKeyboardModifiers) and never flips the
//   switch itself; it follows setBypassed().
// - A bypassed section's controls are drawn at 0.4 opacity and stay enabled.
// - InspectorSectionDivider: the line between sections when they are not cards: inset 12 on each
//   side, at 0.45 opacity; nothing when they are cards.
//
// Titles are untranslated keys; what is shown is their translation. Main thread.

#include "Pluff/Interface/SectionContext.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/TextStyles.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;

namespace pluff {

class UserDefaults;

// The neutral grey of section headers in a light palette.
QColor inspectorNeutralTint();

class InspectorBypassButton : public InspectorToggle {
    Q_OBJECT
public:
    explicit InspectorBypassButton(const QString& title = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setBypassed(bool bypassed);
    bool isBypassed() const { return !isOn(); }
    // Called with true when Alt was held during the click.
    void setToggle(std::function<void(bool alt)> toggle) { m_toggle = std::move(toggle); }

    // Where the held keys are read; QGuiApplication::queryKeyboardModifiers unless a test says.
    static void setModifierSource(std::function<Qt::KeyboardModifiers()> source);

private:
    void updateHelp();
    QString m_title;
    std::function<void(bool)> m_toggle;
};

// "Turn on <title>" / "Turn off <title> (Alt-click to turn off the others)".
QString bypassHelp(const QString& title, bool bypassed);

// The clickable symbol and title of a header.
class ActionHeaderLabel : public QWidget {
    Q_OBJECT
public:
    explicit ActionHeaderLabel(QWidget* parent = nullptr);
    void setContent(const QString& icon, const QString& title);
    void setColors(const QColor& symbol, const QColor& title);
    bool hasSymbol() const { return !m_icon.isEmpty(); }
    // Where the title text starts, in the label.
    int titleX() const;
    QColor symbolColor() const { return m_symbolColor; }
    QColor titleColor() const { return m_titleColor; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_icon;
    QString m_title;
    QColor m_symbolColor;
    QColor m_titleColor;
    bool m_pressed = false;
};

class ActionHeader : public QWidget {
    Q_OBJECT
public:
    ActionHeader(const QString& titleKey, const QString& subtitle, const QString& icon, QWidget* accessory = nullptr,
                 QWidget* parent = nullptr);

    void setContext(const SectionContext& context);
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }

    QString title() const; // translated
    QString subtitle() const { return m_subtitle; }
    ActionHeaderLabel* label() const { return m_label; }
    InspectorBypassButton* bypassButton() const { return m_bypass; }
    InspectorDisclosureButton* disclosureButton() const { return m_disclosure; }
    QWidget* accessory() const { return m_accessory; }

signals:
    // The user flipped the expansion (label or triangle); the new value.
    void expansionRequested(bool expanded);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateLook();

    QString m_titleKey;
    QString m_subtitle;
    QString m_icon;
    bool m_expanded = false;
    SectionContext m_context;
    ActionHeaderLabel* m_label;
    QWidget* m_accessory;
    InspectorBypassButton* m_bypass;
    InspectorDisclosureButton* m_disclosure;
};

class EnabledActionItem : public QWidget {
    Q_OBJECT
public:
    // `content` and `accessory` become the item's children. `defaults`: none means the shared one.
    EnabledActionItem(const QString& titleKey, const QString& subtitle, const QString& icon, QWidget* content,
                      QWidget* accessory = nullptr, UserDefaults* defaults = nullptr, QWidget* parent = nullptr);
    ~EnabledActionItem() override;

    void setSectionContext(const SectionContext& context);
    const SectionContext& sectionContext() const { return m_context; }

    // Whether the section is expanded while nothing is stored; false unless set.
    void setExpandedByDefault(bool expanded);

    QString expansionKey() const { return m_key; }
    bool isExpanded() const { return m_expanded; }
    ActionHeader* header() const { return m_header; }
    // The padded area holding the content, shown while expanded.
    QWidget* contentArea() const { return m_contentArea; }
    qreal contentOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void readExpansion();
    void publish();
    void registerAnchors();

    UserDefaults& m_defaults;
    QString m_key;
    bool m_expanded = false;
    bool m_expandedByDefault = false;
    SectionContext m_context;
    QString m_registeredID;
    ActionHeader* m_header;
    QWidget* m_contentArea;
    QGraphicsOpacityEffect* m_dimming;
};

class InspectorSectionDivider : public QWidget {
    Q_OBJECT
public:
    explicit InspectorSectionDivider(QWidget* parent = nullptr);
    void setUsesCards(bool usesCards);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pluff

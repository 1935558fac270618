/*
 * Builds the frame around an inspector section: a header row over padded content, drawn as a card
 * or on no background. Expansion travels in a loop through the settings: a click in the header
 * only emits a request, the section writes the new value under its key, and the settings' change
 * signal makes the section read it back and update the header and the content's visibility.
 * Context flows the other way, from setSectionContext() down to the header, the dimming, the
 * margins and the shared registries. Bypass works alike: the switch calls the context's toggle and
 * shows a new state only when a new context arrives.
 */
#include "Pluff/Interface/Widgets/InspectorSection.h"

#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/InspectorSectionDrag.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/WindowBackgrounds.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pluff {

namespace {

// Holds the process-wide override for reading the held keys. The function-local static is created
// on first use, and an empty function means that the real keyboard is asked.
std::function<Qt::KeyboardModifiers()>& modifierSource() {
    static std::function<Qt::KeyboardModifiers()> source;
    return source;
}

QFont titleFont() {
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

constexpr int symbolFrame = 18;
constexpr int symbolSize = 14;
constexpr int labelSpacing = 6;

// The key itself is the source text, looked up in the "InspectorSection" context. Qt returns the
// source text when no translation is found, so an untranslated key is shown as it stands.
QString translatedTitle(const QString& key) {
    return QCoreApplication::translate("InspectorSection", key.toUtf8().constData());
}

} // namespace

QColor inspectorNeutralTint() { return QColor(74, 77, 83); }

// MARK: - InspectorBypassButton

QString bypassHelp(const QString& title, bool bypassed) {
    return bypassed ? QObject::tr("Turn on %1").arg(title)
                    : QObject::tr("Turn off %1 (Alt-click to turn off the others)").arg(title);
}

InspectorBypassButton::InspectorBypassButton(const QString& title, QWidget* parent) : InspectorToggle(parent) {
    // Set before the title, because setTitle() builds the tooltip from the current state. A new
    // button is thus active and offers "Turn off".
    setOn(true);
    setTitle(title);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Asks for the keys held now. QGuiApplication::keyboardModifiers() would instead give the
        // state known from the last events received, which can lag behind the keyboard.
        const Qt::KeyboardModifiers held =
            modifierSource() ? modifierSource()() : QGuiApplication::queryKeyboardModifiers();
        if (m_toggle) m_toggle(held.testFlag(Qt::AltModifier));
    });
}

void InspectorBypassButton::setModifierSource(std::function<Qt::KeyboardModifiers()> source) {
    modifierSource() = std::move(source);
}

void InspectorBypassButton::setTitle(const QString& title) {
    m_title = title;
    setAccessibleName(title);
    updateHelp();
}

void InspectorBypassButton::setBypassed(bool bypassed) {
    setOn(!bypassed);
    // The tooltip names the action a click would take, so it has to be rebuilt after the state has
    // changed, not before.
    updateHelp();
}

void InspectorBypassButton::updateHelp() { setToolTip(bypassHelp(m_title, isBypassed())); }

// MARK: - ActionHeaderLabel

ActionHeaderLabel::ActionHeaderLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::ArrowCursor);
}

void ActionHeaderLabel::setContent(const QString& icon, const QString& title) {
    m_icon = icon;
    m_title = title;
    // The size hint depends on the title's width and on whether there is a symbol, so the layout
    // must ask for it again. A change of colours needs only a repaint.
    updateGeometry();
    update();
}

void ActionHeaderLabel::setColors(const QColor& symbol, const QColor& title) {
    m_symbolColor = symbol;
    m_titleColor = title;
    update();
}

// With a symbol the text starts at 18 + 6 = 24; without one it starts at 0. The size hints and the
// painting share this value, so they must not compute their own.
int ActionHeaderLabel::titleX() const { return hasSymbol() ? symbolFrame + labelSpacing : 0; }

QSize ActionHeaderLabel::sizeHint() const {
    const QFontMetrics metrics(titleFont());
    return {titleX() + metrics.horizontalAdvance(m_title), std::max(symbolFrame, metrics.height())};
}

// Leaves only 20 pixels for text, 44 in all with a symbol, so a long title is cut with "…" when
// painted instead of forcing the inspector wider.
QSize ActionHeaderLabel::minimumSizeHint() const { return {titleX() + 20, sizeHint().height()}; }

void ActionHeaderLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (hasSymbol()) {
        const QPixmap symbol = symbolPixmap(m_icon.toStdString(), QSize(symbolSize, symbolSize), m_symbolColor,
                                            devicePixelRatioF());
        // Centres the 14 pixel symbol in its 18 pixel frame, which gives a left margin of (18 -
        // 14) / 2 = 2.
        painter.drawPixmap(QPoint((symbolFrame - symbolSize) / 2, (height() - symbolSize) / 2), symbol);
    }
    painter.setFont(titleFont());
    painter.setPen(m_titleColor);
    const QRect textRect(titleX(), 0, width() - titleX(), height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(m_title, Qt::ElideRight, textRect.width()));
}

void ActionHeaderLabel::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to QWidget, whose default handler ignores the event so that it can reach
    // the parent. A left press stays accepted here, which also brings the matching release to this
    // label.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
}

void ActionHeaderLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool inside = rect().contains(event->position().toPoint());
    const bool wasPressed = m_pressed;
    // Cleared before the signal, so whatever a slot does finds the label ready for the next press.
    // A release outside the label cancels the click.
    m_pressed = false;
    if (wasPressed && inside) emit clicked();
}

// MARK: - ActionHeader

ActionHeader::ActionHeader(const QString& titleKey, const QString& subtitle, const QString& icon, QWidget* accessory,
                           QWidget* parent)
    : QWidget(parent), m_titleKey(titleKey), m_subtitle(subtitle), m_icon(icon), m_label(new ActionHeaderLabel),
      m_accessory(accessory), m_bypass(new InspectorBypassButton), m_disclosure(new InspectorDisclosureButton) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    // The stretch of 1 gives the label all spare width, so the empty space after the title belongs
    // to the click area and the other controls are pushed to the right edge.
    layout->addWidget(m_label, 1);
    if (m_accessory) layout->addWidget(m_accessory);
    layout->addWidget(m_bypass);
    layout->addWidget(m_disclosure);
    m_disclosure->setFixedSize(18, 18);
    m_bypass->setVisible(false);
    // Only asks for the opposite state; m_expanded stays as it is until the owner calls
    // setExpanded(). Changing it here as well would let the header disagree with the stored value.
    connect(m_label, &ActionHeaderLabel::clicked, this, [this] { emit expansionRequested(!m_expanded); });
    connect(m_disclosure, &InspectorDisclosureButton::expandedChanged, this,
            [this](bool expanded) { emit expansionRequested(expanded); });
    updateLook();
}

QString ActionHeader::title() const { return translatedTitle(m_titleKey); }

void ActionHeader::setContext(const SectionContext& context) {
    m_context = context;
    if (context.sectionID)
        InspectorSectionDrag::shared().registerAnchor(InspectorSectionDrag::Part::header, *context.sectionID, this);
    updateLook();
}

void ActionHeader::setExpanded(bool expanded) {
    m_expanded = expanded;
    updateLook();
}

void ActionHeader::changeEvent(QEvent* event) {
    // The label is given finished colours, not palette roles, so they must be worked out again
    // when the palette changes.
    if (event->type() == QEvent::PaletteChange) updateLook();
    QWidget::changeEvent(event);
}

// Derives everything the child widgets show from the title key, icon, context, expansion and
// palette. The constructor, both setters and palette changes end here, so a new input belongs here
// too and not in a single setter.
void ActionHeader::updateLook() {
    const QString shown = title();
    m_label->setContent(m_icon, shown);
    m_label->setAccessibleName(m_expanded ? tr("Collapse %1").arg(shown) : tr("Expand %1").arg(shown));
    m_label->setToolTip(disclosureHelp(shown, m_expanded));
    const bool dark = isDarkPalette(palette());
    const QColor secondary = secondaryTextColor(palette());
    const QColor plain = dark ? secondary : inspectorNeutralTint();
    const QColor symbol = m_context.modified && !m_context.bypassed
                              ? palette().color(QPalette::Active, QPalette::Highlight)
                              : plain;
    m_label->setColors(symbol, m_context.bypassed ? secondary : plain);

    // Both conditions are needed: with no toggle action, a click on the switch would have no
    // effect.
    m_bypass->setVisible(m_context.canBypass && bool(m_context.toggleBypass));
    m_bypass->setTitle(shown);
    m_bypass->setBypassed(m_context.bypassed);
    m_bypass->setToggle(m_context.toggleBypass);
    m_disclosure->setTitle(shown);
    m_disclosure->setExpanded(m_expanded);
}

// MARK: - EnabledActionItem

EnabledActionItem::EnabledActionItem(const QString& titleKey, const QString& subtitle, const QString& icon,
                                     QWidget* content, QWidget* accessory, UserDefaults* defaults, QWidget* parent)
    : QWidget(parent), m_defaults(defaults ? *defaults : UserDefaults::shared()),
      m_key(inspectorSectionExpandedKey(titleKey)), m_header(new ActionHeader(titleKey, subtitle, icon, accessory)),
      m_contentArea(new QWidget), m_dimming(new QGraphicsOpacityEffect(m_contentArea)) {
    // The opacity effect was created as a child of m_contentArea in the initialiser list. That
    // relies on m_contentArea being declared before m_dimming in the class, since members are
    // initialised in declaration order.
    auto* padding = new QVBoxLayout(m_contentArea);
    padding->setContentsMargins(12, 0, 12, 12);
    padding->setSpacing(0);
    if (content) padding->addWidget(content);
    m_dimming->setOpacity(1.0);
    // Off while the section is active, so the content is painted directly and not through the
    // effect.
    m_dimming->setEnabled(false);
    m_contentArea->setGraphicsEffect(m_dimming);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_contentArea);

    // Writes the setting and nothing else; the section itself changes when the store reports the
    // key below. Sections with the same title key and the same store therefore open and close
    // together.
    connect(m_header, &ActionHeader::expansionRequested, this,
            [this](bool expanded) { m_defaults.setValue(m_key, expanded); });
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == m_key) readExpansion();
    });
    // Applies the stored state at once, since no change signal comes for a value that was already
    // there.
    readExpansion();
}

EnabledActionItem::~EnabledActionItem() {
    if (!m_registeredID.isEmpty()) InspectorCardExpansions::shared().remove(m_registeredID, this);
}

void EnabledActionItem::setExpandedByDefault(bool expanded) {
    m_expandedByDefault = expanded;
    readExpansion();
}

void EnabledActionItem::readExpansion() {
    // A stored value wins over the default, even a stored false. With nothing stored and a default
    // of true, the section opens; after the user collapses it, the default no longer matters.
    m_expanded = m_defaults.truthValue(m_key).value_or(m_expandedByDefault);
    m_header->setExpanded(m_expanded);
    m_contentArea->setVisible(m_expanded);
    publish();
}

void EnabledActionItem::setSectionContext(const SectionContext& context) {
    m_context = context;
    m_header->setContext(context);
    const bool dimmed = context.bypassed;
    m_dimming->setOpacity(dimmed ? 0.4 : 1.0);
    m_dimming->setEnabled(dimmed);
    // The cast holds because the constructor installed a QVBoxLayout. The card margins must match
    // the inset used in paintEvent(), or the header and content would not line up with the painted
    // card.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->setContentsMargins(context.usesCards ? QMargins(10, 5, 10, 5) : QMargins());
    registerAnchors();
    publish();
    update();
}

void EnabledActionItem::registerAnchors() {
    if (m_context.sectionID)
        InspectorSectionDrag::shared().registerAnchor(InspectorSectionDrag::Part::content, *m_context.sectionID,
                                                      m_contentArea);
}

void EnabledActionItem::publish() {
    auto& expansions = InspectorCardExpansions::shared();
    const QString id = m_context.sectionID.value_or(QString());
    // When the identifier changes or goes away, the entry under the old one is removed first;
    // otherwise it would linger, as the destructor removes only the last registered identifier.
    if (!m_registeredID.isEmpty() && m_registeredID != id) expansions.remove(m_registeredID, this);
    m_registeredID = id;
    if (!id.isEmpty()) expansions.set(id, InspectorCardExpansion{m_key, m_expanded}, this);
}

qreal EnabledActionItem::contentOpacity() const { return m_dimming->isEnabled() ? m_dimming->opacity() : 1.0; }

void EnabledActionItem::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void EnabledActionItem::paintEvent(QPaintEvent*) {
    if (!m_context.usesCards) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkPalette(palette());
    const QRectF card = QRectF(rect()).adjusted(10, 5, -10, -5);

    // A soft shadow (radius 4, one pixel down): rings of falling opacity around the card.
    const qreal shadowOpacity = dark ? 0.35 : 0.08;
    painter.setPen(Qt::NoPen);
    // Drawn from the largest ring inwards, so the layers add up towards the card. In a light
    // palette ring 4 reaches 3 pixels out at 0.08 / 4 * 1 / 2.5 = 0.008 opacity, and ring 1
    // reaches 0.75 out at 0.032. The card's fill is painted afterwards, over their middle.
    for (int ring = 4; ring >= 1; --ring) {
        painter.setBrush(QColor::fromRgbF(0, 0, 0, float(shadowOpacity / 4.0 * (5 - ring) / 2.5)));
        painter.drawRoundedRect(card.translated(0, 1).adjusted(-ring * 0.75, -ring * 0.75, ring * 0.75, ring * 0.75),
                                10 + ring * 0.75, 10 + ring * 0.75);
    }
    painter.setBrush(palette().color(QPalette::Active, dark ? QPalette::AlternateBase : QPalette::Base));
    painter.drawRoundedRect(card, 10, 10);
    QColor border = palette().color(QPalette::Active, QPalette::WindowText);
    border.setAlphaF(dark ? 0.12f : 0.1f);
    painter.setPen(QPen(border, 0.5));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving the path in by half the 0.5 line width keeps the
    // border inside the card's edge. The radius shrinks by the same 0.25 to stay concentric.
    painter.drawRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), 9.75, 9.75);
}

// MARK: - InspectorSectionDivider

InspectorSectionDivider::InspectorSectionDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void InspectorSectionDivider::setUsesCards(bool usesCards) { setVisible(!usesCards); }

void InspectorSectionDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(0.45);
    painter.fillRect(QRect(12, 0, width() - 24, 1), separatorColor(palette()));
}

} // namespace pluff

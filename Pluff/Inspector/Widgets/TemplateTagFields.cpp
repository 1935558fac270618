/*
 * Fills the plus-sign menus and ties each one to a token editor field. A menu button refills its
 * menu whenever that is about to open and reports the picked tag through tagChosen. The owning
 * field first offers the tag to its editor; if the editor refuses it, the field appends it to its
 * own copy of the text and shows the result. Typed edits go through the same write step, which
 * updates the copy before signalling, so a listener that asks the field for its text gets the new
 * one.
 */
#include "Pluff/Inspector/Widgets/TemplateTagFields.h"

#include "Pluff/Inspector/TagTitles.h"
#include "Pluff/Inspector/Widgets/RenameTokenEditor.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Runtime/ShellRequests.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Naming/RenameParams.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

namespace pluff {

// Each item's lambda owns copies of `insert` and of its token, so neither has to outlive this
// call. The items belong to the menu, and clearing it deletes them with their connections, so the
// same menu can be filled again without a pick being reported twice. With no stored variables the
// section still gets its last item.
void addVariablesSection(QMenu& menu, UserDefaults& defaults, const std::function<void(const QString&)>& insert) {
    menu.addSeparator();
    menu.addSection(QObject::tr("Variables"));
    for (const CustomVariable& variable : CustomVariableStore::loadVariables(*defaults.settings())) {
        const QString token = QString::fromStdString(NameTemplate::variableToken(variable.name));
        QObject::connect(menu.addAction(shownMenuText(QString::fromStdString(variable.name))), &QAction::triggered, &menu,
                         [insert, token] { insert(token); });
    }
    EditVariablesButton::addTo(menu);
}

// A null `defaults` stands for the shared settings. Only a reference is kept, so the settings must
// outlive the button; each rebuild reads the variables through it.
TagMenuButton::TagMenuButton(std::function<std::vector<std::string_view>()> tokens, const QString& help,
                             const QString& accessibilityLabel, UserDefaults* defaults, QWidget* parent)
    : QToolButton(parent), m_tokens(std::move(tokens)), m_defaults(defaults ? *defaults : UserDefaults::shared()) {
    setIconSize({12, 12});
    updateIcon();
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; } "
                                 "QToolButton::menu-indicator { image: none; width: 0; }"));
    setToolTip(help);
    setAccessibleName(accessibilityLabel);
    setCursor(Qt::ArrowCursor);
    setMenu(new QMenu(this));
    connect(menu(), &QMenu::aboutToShow, this, &TagMenuButton::rebuild);
    // Fills the menu once now, so that it has items before it first opens. This already calls
    // m_tokens while the base class is being constructed, so the function passed in must not rely
    // on members of a derived class.
    rebuild();
}

// The style sheet leaves the button without the style's frame, and so without its focus mark.
void TagMenuButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    QPainter painter(this);
    paintFocusIndication(painter, *this, rect());
}

// The colour is baked into the pixmap, so a palette change needs a new one; changeEvent asks for
// it.
void TagMenuButton::updateIcon() {
    setIcon(QIcon(symbolPixmap("plus", iconSize(), secondaryTextColor(palette()), devicePixelRatioF())));
}

void TagMenuButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateIcon();
}

void TagMenuButton::rebuild() {
    QMenu& items = *menu();
    items.clear();
    auto insert = [this](const QString& token) { emit tagChosen(token); };
    for (std::string_view token : m_tokens()) {
        // The lambda runs only when the item is picked, so it gets its own copy of the text
        // instead of the view.
        const QString text = QString::fromUtf8(token.data(), static_cast<int>(token.size()));
        connect(items.addAction(tagTitle(token)), &QAction::triggered, this, [insert, text] { insert(text); });
    }
    addVariablesSection(items, m_defaults, insert);
}

// The predicate is asked at each rebuild, so the describe tag comes and goes with its answer. The
// lambda captures nothing but the predicate and calls a static function, which lets the base
// constructor run it.
RenameTokenMenu::RenameTokenMenu(std::function<bool()> includesDescribe, const QString& help, UserDefaults* defaults,
                                 QWidget* parent)
    : TagMenuButton([includesDescribe] { return tokens(includesDescribe()); }, help, tr("Add Tag"), defaults,
                    parent) {}

// The order here is the order in the menu. The fixed list has fifteen tags, so the result has
// sixteen entries with the describe tag in front and fifteen without it.
std::vector<std::string_view> RenameTokenMenu::tokens(bool includesDescribe) {
    std::vector<std::string_view> tokens;
    if (includesDescribe) tokens.push_back(RenameParams::describeToken);
    for (std::string_view token :
         {RenameParams::originalToken, RenameParams::dimensionToken, RenameParams::aspectToken,
          RenameParams::widthToken, RenameParams::heightToken, RenameParams::dateToken, RenameParams::numberToken,
          RenameParams::paddedNumberToken, RenameParams::folderToken, RenameParams::presetToken,
          RenameParams::formatToken, RenameParams::yearToken, RenameParams::monthToken, RenameParams::dayToken,
          RenameParams::timeToken})
        tokens.push_back(token);
    return tokens;
}

TextVariableMenu::TextVariableMenu(UserDefaults* defaults, QWidget* parent)
    : TagMenuButton([] { return dateTokens(); }, tr("Add a variable or date"), tr("Add Variable"), defaults,
                    parent) {}

// Built on the first call and shared afterwards; the menu's lambda returns it by value, so a
// rebuild works on a copy.
const std::vector<std::string_view>& TextVariableMenu::dateTokens() {
    static const std::vector<std::string_view> tokens{RenameParams::yearToken, RenameParams::monthToken,
                                                      RenameParams::dayToken, RenameParams::timeToken,
                                                      RenameParams::dateToken};
    return tokens;
}

namespace {

// Adding the widget to a layout installed on `owner` also makes `owner` its parent, which is why
// the fields can create `content` without one.
QVBoxLayout* bareLayout(QWidget* owner, QWidget* content) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return layout;
}

} // namespace

FolderTemplateField::FolderTemplateField(const QString& accessibilityLabel, UserDefaults* defaults, QWidget* parent)
    : QWidget(parent),
      m_field(new RenameTokenField(RenameTokenFieldKind::templateText, accessibilityLabel, {}, nullptr, defaults)),
      m_menu(new RenameTokenMenu([] { return false; }, tr("Add a tag to the folder name"), defaults)) {
    bareLayout(this, m_field);
    m_field->setTrailingWidget(m_menu);
    connect(m_field, &RenameTokenField::templateEdited, this, &FolderTemplateField::write);
    connect(m_menu, &TagMenuButton::tagChosen, this, [this](const QString& token) {
        if (m_field->controller()->insert(token)) return;
        // The editor did not take the tag, so it goes at the end of the stored template. write()
        // must come first: it normalises m_template, and the next line shows that form.
        write(m_template + token);
        m_field->setTemplate(m_template);
    });
}

// Takes the text as given: unlike an edit that passes through write(), it is neither normalised
// nor announced with templateEdited here.
void FolderTemplateField::setTemplate(const QString& text) {
    m_template = text;
    m_field->setTemplate(text);
}

// Does not push the normalised form back into the editor, so the text being typed may differ from
// m_template.
void FolderTemplateField::write(const QString& text) {
    m_template = QString::fromStdString(NameTemplate::normalizedTemplate(text.toStdString()));
    emit templateEdited(m_template);
}

TextTagField::TextTagField(const QString& placeholder, const QString& accessibilityLabel,
                           RenameTokenEditorController* editor, UserDefaults* defaults, QWidget* parent)
    : QWidget(parent),
      m_field(new RenameTokenField(RenameTokenFieldKind::plainText, accessibilityLabel, placeholder, editor, defaults)),
      m_menu(new TextVariableMenu(defaults)) {
    bareLayout(this, m_field);
    m_field->setTrailingWidget(m_menu);
    connect(m_field, &RenameTokenField::templateEdited, this, &TextTagField::write);
    connect(m_menu, &TagMenuButton::tagChosen, this, [this](const QString& token) {
        if (m_field->controller()->insert(token)) return;
        // With "Shot " stored and a tag T refused by the editor, this stores and reports "Shot T";
        // the field must then be set separately, as write() leaves it alone.
        write(m_text + token);
        m_field->setTemplate(m_text);
    });
}

void TextTagField::setText(const QString& text) {
    m_text = text;
    m_field->setTemplate(text);
}

void TextTagField::write(const QString& text) {
    m_text = text;
    emit textEdited(text);
}

// MARK: - Button

EditVariablesButton::EditVariablesButton(QWidget* parent) : QPushButton(tr("Edit Variables…"), parent) {
    connect(this, &QPushButton::clicked, this, &EditVariablesButton::open);
}

// No button object is involved: open() is static and the menu serves as the context of the
// connection.
QAction* EditVariablesButton::addTo(QMenu& menu) {
    QAction* item = menu.addAction(tr("Edit Variables…"));
    connect(item, &QAction::triggered, &menu, &EditVariablesButton::open);
    return item;
}

void EditVariablesButton::open() { openSettings(SettingsTab::variables); }

} // namespace pluff

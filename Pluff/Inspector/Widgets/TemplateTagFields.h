#pragma once
// The "+" menus that add tags to a template, and the two tag fields built on the token editor.
//
// - RenameTokenMenu: the add-tag menu of file-name and folder templates: the describe tag (only
//   while descriptions may work), "original", the other naming tags, then a "Variables" section
//   with one item per custom variable (its var: tag) and "Edit Variables…", which opens the
//   settings window on its Variables tab. Items are titled with tagTitle.
// - TextVariableMenu: the menu of free texts: the five date tags, then the same "Variables"
//   section.
// - FolderTemplateField: a template field for subfolder paths with RenameTokenMenu (no describe);
//   it reports only normalised templates.
// - TextTagField: a free-text field with text tags and TextVariableMenu; it reports the text as it
//   is.
//
// The menus are rebuilt each time they open, so they always list the current variables. A tag
// chosen from a menu goes in at the field's caret (over the selection) when the field can be
// edited; otherwise it is appended to the owner's text. Main thread.

#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

class QMenu;

namespace pluff {

class RenameTokenEditorController;
class RenameTokenField;
class UserDefaults;

// Adds the "Variables" section: an item per custom variable, then "Edit Variables…".
void addVariablesSection(QMenu& menu, UserDefaults& defaults, const std::function<void(const QString&)>& insert);

class TagMenuButton : public QToolButton {
    Q_OBJECT
public:
    // `tokens` gives the tags offered above the variables each time the menu opens.
    TagMenuButton(std::function<std::vector<std::string_view>()> tokens, const QString& help,
                  const QString& accessibilityLabel, UserDefaults* defaults = nullptr, QWidget* parent = nullptr);
    // Fills the menu afresh (done each time it opens).
    void rebuild();

signals:
    void tagChosen(const QString& token);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateIcon();
    std::function<std::vector<std::string_view>()> m_tokens;
    UserDefaults& m_defaults;
};

class RenameTokenMenu : public TagMenuButton {
    Q_OBJECT
public:
    RenameTokenMenu(std::function<bool()> includesDescribe, const QString& help, UserDefaults* defaults = nullptr,
                    QWidget* parent = nullptr);
    static std::vector<std::string_view> tokens(bool includesDescribe);
};

class TextVariableMenu : public TagMenuButton {
    Q_OBJECT
public:
    explicit TextVariableMenu(UserDefaults* defaults = nullptr, QWidget* parent = nullptr);
    static const std::vector<std::string_view>& dateTokens();
};

class FolderTemplateField : public QWidget {
    Q_OBJECT
public:
    FolderTemplateField(const QString& accessibilityLabel, UserDefaults* defaults = nullptr,
                        QWidget* parent = nullptr);
    void setTemplate(const QString& text);
    QString templateText() const { return m_template; }
    RenameTokenField* field() const { return m_field; }
    RenameTokenMenu* menu() const { return m_menu; }

signals:
    // The new template in normalised form.
    void templateEdited(const QString& text);

private:
    void write(const QString& text);
    QString m_template;
    RenameTokenField* m_field;
    RenameTokenMenu* m_menu;
};

class TextTagField : public QWidget {
    Q_OBJECT
public:
    // `editor`: the owner's controller (to focus the field); none makes one of the field's own.
    TextTagField(const QString& placeholder, const QString& accessibilityLabel,
                 RenameTokenEditorController* editor = nullptr, UserDefaults* defaults = nullptr,
                 QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    RenameTokenField* field() const { return m_field; }
    TextVariableMenu* menu() const { return m_menu; }

signals:
    void textEdited(const QString& text);

private:
    void write(const QString& text);
    QString m_text;
    RenameTokenField* m_field;
    TextVariableMenu* m_menu;
};

// "Edit Variables…": opens the settings window on the Variables pane. In a menu (the template
// fields' variables menus) it is the last item, doing the same.
class EditVariablesButton : public QPushButton {
    Q_OBJECT
public:
    explicit EditVariablesButton(QWidget* parent = nullptr);
    static QAction* addTo(QMenu& menu);

private:
    static void open();
};

} // namespace pluff

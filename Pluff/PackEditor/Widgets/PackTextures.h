#pragma once
// The Textures page of the pack editor: a search over the pack's textures (display name or tags
// joined with ",", ignoring case, on every keystroke), "Add Textures" through the image import
// panel (an import that left files out for their size says how many), and one row per texture:
// its preview square (a dropped file replaces the texture's image data), the size caption,
// "Remove Texture" (at once, without asking), the display name (renamed through the model, so
// choices and filters see the new name at once), the file name, the tags with their add popover,
// and the effects of the pack that use the texture ("NONE" in red when none does). Main thread.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace pluff {

class OutlineButton;
class PackEditorModel;
class PreviewSquare;
class Texture;
struct PackImportResult;

// The tag chips of one texture and its "+" control with the popover.
class TextureTags : public QWidget {
    Q_OBJECT
public:
    TextureTags(std::shared_ptr<Texture> texture, PackEditorModel& model, QWidget* parent = nullptr);
    // The chips' remove controls, in tag order.
    std::vector<OutlineButton*> chips() const;
    OutlineButton* addControl() const { return m_add; }
    // The popover while it shows.
    QWidget* popover() const { return m_popover; }
    void showPopover();
    // The popover's "Add" (the typed text as it is) and a pick of its list.
    void addTag(const std::string& tag);
    void removeTag(const std::string& tag);

private:
    void refresh();
    std::shared_ptr<Texture> m_texture;
    PackEditorModel& m_model;
    OutlineButton* m_add;
    QPointer<QWidget> m_popover;
    std::vector<std::string> m_shown;
};

class TextureRow : public QWidget {
    Q_OBJECT
public:
    TextureRow(std::shared_ptr<Texture> texture, PackEditorModel& model, QWidget* parent = nullptr);
    const std::shared_ptr<Texture>& texture() const { return m_texture; }
    const std::shared_ptr<Texture>& subject() const { return m_texture; }
    PreviewSquare* preview() const { return m_preview; }
    QLabel* sizeCaption() const { return m_size; }
    OutlineButton* removeButton() const { return m_remove; }
    QLineEdit* displayNameField() const { return m_displayName; }
    QLineEdit* fileNameField() const { return m_fileName; }
    TextureTags* tags() const { return m_tags; }
    // The names of the effects that use the texture, as shown ("NONE" when none does).
    QStringList usage() const;
    QWidget* usageLine() const { return m_usage; }
    void refreshUsage();

private:
    void refresh();
    std::shared_ptr<Texture> m_texture;
    PackEditorModel& m_model;
    PreviewSquare* m_preview;
    QLabel* m_size;
    OutlineButton* m_remove;
    QLineEdit* m_displayName;
    QLineEdit* m_fileName;
    TextureTags* m_tags;
    QWidget* m_usage;
    QStringList m_users;
};

class PackTextures : public QWidget {
    Q_OBJECT
public:
    explicit PackTextures(PackEditorModel& model, QWidget* parent = nullptr);
    QLineEdit* searchField() const { return m_search; }
    QPushButton* addButton() const { return m_addButton; }
    std::vector<TextureRow*> rows() const;
    // The last import's note ("2 files over 100 MB were left out."), empty when none.
    QLabel* importNote() const { return m_note; }

private:
    void rebuild();
    void importFinished(const PackImportResult& result);

    PackEditorModel& m_model;
    QLineEdit* m_search;
    QPushButton* m_addButton;
    QLabel* m_note;
    QVBoxLayout* m_rows;
};

} // namespace pluff

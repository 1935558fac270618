/*
 * Lists the pack's textures that match the search text, one editable row each. `rebuild` runs when
 * the search, the model or the pack changes; it keeps the rows of textures still listed and then
 * refreshes the effect usage of each row. A row and its tag strip follow their texture's `changed`
 * signal themselves: edits go to the texture or the model, and the fields are read again on that
 * signal. Usage depends on the effects' steps as well, so it has a refresh of its own, which the
 * page calls.
 */
#include "Pluff/PackEditor/Widgets/PackTextures.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Filters/Texture.h"
#include "Pluff/Interface/Widgets/ImportPanels.h"
#include "Pluff/Interface/Widgets/Popovers.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/PackEditor/PackEditorModel.h"
#include "Pluff/PackEditor/Widgets/PackEditorViews.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace pluff {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

// MARK: Tags

TextureTags::TextureTags(std::shared_ptr<Texture> texture, PackEditorModel& model, QWidget* parent)
    : QWidget(parent), m_texture(std::move(texture)), m_model(model), m_add(new OutlineButton(QString())) {
    setObjectName(QStringLiteral("tags"));
    m_add->setSymbol("plus");
    m_add->setObjectName(QStringLiteral("addTag"));
    m_add->setAccessibleName(tr("Add Tag"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_add);
    row->addStretch();
    connect(m_add, &OutlineButton::clicked, this, [this] {
        if (m_popover) m_popover->close();
        else showPopover();
    });
    connect(m_texture.get(), &Texture::changed, this, &TextureTags::refresh);
    refresh();
}

// The chips are read from the layout. The stretch has no widget, which the cast turns into null,
// and the add button is left out by comparison.
std::vector<OutlineButton*> TextureTags::chips() const {
    std::vector<OutlineButton*> chips;
    auto* row = static_cast<QHBoxLayout*>(layout());
    for (int i = 0; i < row->count(); ++i)
        if (auto* chip = qobject_cast<OutlineButton*>(row->itemAt(i)->widget()); chip && chip != m_add)
            chips.push_back(chip);
    return chips;
}

void TextureTags::refresh() {
    const std::vector<std::string> tags = m_texture->tags();
    // The same signal serves the row's names and preview, so equal tags leave the chips as they
    // are.
    if (tags == m_shown) return;
    m_shown = tags;
    for (OutlineButton* chip : chips()) delete chip;
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Counting from 0 puts the chips in tag order before the add button and the stretch: two tags
    // give chip, chip, button, stretch.
    int index = 0;
    for (const std::string& tag : tags) {
        auto* chip = new OutlineButton(text(tag));
        chip->setSymbol("xmark.circle.fill", true);
        chip->setObjectName(QStringLiteral("tagChip"));
        chip->setToolTip(shownToolTip(tr("Remove the tag “%1”").arg(text(tag))));
        // The tag is captured by value, because the handler runs after the local list is gone.
        connect(chip, &OutlineButton::clicked, this, [this, tag] { removeTag(tag); });
        row->insertWidget(index++, chip);
    }
}

void TextureTags::addTag(const std::string& tag) {
    std::vector<std::string> tags = m_texture->tags();
    tags.push_back(tag);
    m_texture->setTags(std::move(tags));
}

void TextureTags::removeTag(const std::string& tag) {
    std::vector<std::string> tags = m_texture->tags();
    // Every equal entry goes: removing "a" from "a", "b", "a" leaves "b".
    std::erase(tags, tag);
    m_texture->setTags(std::move(tags));
}

// Builds the popup afresh each time, so the list holds the model's tags of that moment. It deletes
// itself on closing, and its children and the connections made with it as context go too.
void TextureTags::showPopover() {
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("tagPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setMinimumSize(240, 320);
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("newTagName"));
    auto* add = new QPushButton(tr("Add"));
    add->setObjectName(QStringLiteral("addNewTag"));
    add->setEnabled(false);
    bar->addWidget(name, 1);
    bar->addWidget(add);
    column->addLayout(bar);
    column->addWidget(packEditorDivider());
    auto* existing = new QListWidget;
    existing->setObjectName(QStringLiteral("existingTags"));
    existing->setFrameShape(QFrame::NoFrame);
    for (const std::string& tag : m_model.allTags()) existing->addItem(text(tag));
    column->addWidget(existing, 1);
    connect(name, &QLineEdit::textChanged, add, [add](const QString& typed) { add->setEnabled(!typed.isEmpty()); });
    auto addTyped = [this, name, popover] {
        // Return reaches this handler even while the button is disabled, so the empty case needs
        // its own check.
        if (name->text().isEmpty()) return;
        addTag(name->text().toStdString());
        popover->close();
    };
    connect(add, &QPushButton::clicked, popover, addTyped);
    connect(name, &QLineEdit::returnPressed, popover, addTyped);
    connect(existing, &QListWidget::itemClicked, popover, [this, popover](QListWidgetItem* item) {
        addTag(item->text().toStdString());
        popover->close();
    });
    m_popover = popover;
    // The qualifier is needed: inside the class, the plain name would find the member function of
    // the same name.
    pluff::showPopover(*popover, *m_add, PopoverAlignment::centred, 0);
    name->setFocus();
}

// MARK: Row

TextureRow::TextureRow(std::shared_ptr<Texture> texture, PackEditorModel& model, QWidget* parent)
    : QWidget(parent), m_texture(std::move(texture)), m_model(model), m_preview(new PreviewSquare), m_size(new QLabel),
      m_remove(new OutlineButton(tr("Remove Texture"))), m_displayName(new QLineEdit), m_fileName(new QLineEdit) {
    setObjectName(QStringLiteral("textureRow"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    outer->addLayout(row);
    outer->addWidget(packEditorDivider());

    auto* previewColumn = new QVBoxLayout;
    previewColumn->addWidget(m_preview);
    QFont footnote = m_size->font();
    // Ten thirteenths of the label's size: a 13-point font gives 10 points.
    footnote.setPointSizeF(footnote.pointSizeF() * 10 / 13);
    m_size->setFont(footnote);
    m_size->setForegroundRole(QPalette::PlaceholderText);
    m_size->setObjectName(QStringLiteral("textureSize"));
    previewColumn->addWidget(m_size, 0, Qt::AlignHCenter);
    previewColumn->addStretch();
    row->addLayout(previewColumn);

    auto* lines = new QVBoxLayout;
    m_remove->setObjectName(QStringLiteral("removeTexture"));
    lines->addWidget(m_remove);
    // One width for the three titles, measured from "Display Name" with 8 to spare, so that the
    // fields start at the same place: a text 80 wide gives 88.
    const int titleWidth = fontMetrics().horizontalAdvance(tr("Display Name")) + 8;
    auto line = [&](const QString& title, QWidget* content) {
        auto* layout = new QHBoxLayout;
        auto* label = new QLabel(title);
        label->setFixedWidth(titleWidth);
        layout->addWidget(label);
        layout->addWidget(content, 1);
        lines->addLayout(layout);
        return layout;
    };
    m_displayName->setObjectName(QStringLiteral("textureDisplayName"));
    m_fileName->setObjectName(QStringLiteral("textureFileName"));
    m_displayName->setMinimumWidth(260);
    m_fileName->setMinimumWidth(260);
    line(tr("Display Name"), m_displayName);
    line(tr("Filename"), m_fileName);
    m_tags = new TextureTags(m_texture, model);
    line(tr("Tags"), m_tags);
    lines->addSpacing(10);
    m_usage = new QWidget;
    m_usage->setObjectName(QStringLiteral("effectUsage"));
    // `refreshUsage` counts on this layout: the title first, the stretch last, and only its own
    // labels in between.
    auto* usageRow = new QHBoxLayout(m_usage);
    usageRow->setContentsMargins(0, 0, 0, 0);
    auto* usageTitle = new QLabel(tr("Effect Usage"));
    usageTitle->setForegroundRole(QPalette::PlaceholderText);
    usageRow->addWidget(usageTitle);
    usageRow->addStretch();
    lines->addWidget(m_usage);
    lines->addStretch();
    row->addLayout(lines);
    row->addStretch(1);

    connect(m_remove, &OutlineButton::clicked, this, [this] { m_model.removeTexture(*m_texture); });
    // Only typing emits `textEdited`, so the text set by `refresh` is not written back. The
    // display name goes through the model, the file name straight to the texture.
    connect(m_displayName, &QLineEdit::textEdited, this,
            [this](const QString& typed) { m_model.renameTexture(*m_texture, typed.toStdString()); });
    connect(m_fileName, &QLineEdit::textEdited, this,
            [this](const QString& typed) { m_texture->setFileName(typed.toStdString()); });
    m_preview->setDropHandlers(
        [this](std::optional<Bytes> bytes) {
            m_texture->setImageData(std::move(bytes));
            m_texture->clearCachedImages();
        },
        [this](const QString& message) { showWarningAlert(this, tr("The file was not used"), message); });
    connect(m_texture.get(), &Texture::changed, this, &TextureRow::refresh);
    refresh();
    refreshUsage();
}

void TextureRow::refresh() {
    const QString name = text(m_texture->displayName());
    // Both fields are set only when they differ, since `setText` would move the cursor to the end
    // while the user types.
    if (m_displayName->text() != name) m_displayName->setText(name);
    const QString file = text(m_texture->fileName());
    if (m_fileName->text() != file) m_fileName->setText(file);
    m_size->setText(text(m_texture->sizeDescription()));
    m_preview->showImageOf(m_texture->imageData());
}

// Answers the texts shown: an unused texture gives the single entry "NONE", and the list is empty
// only without a pack.
QStringList TextureRow::usage() const { return m_users; }

void TextureRow::refreshUsage() {
    QStringList users;
    bool hasPack = false;
    if (const auto& pack = m_model.pack()) {
        hasPack = true;
        for (const auto& effect : pack->effects())
            for (const auto& step : effect->filters())
                if (const OVFilter* filter = step->filter(); filter && filter->usesTexture(*m_texture)) {
                    // Each effect is listed once, because the `break` ends the walk over its steps
                    // at the first filter that uses the texture: three such steps in one effect
                    // give one name.
                    users << text(effect->name());
                    break;
                }
    }
    const QStringList shown = !hasPack ? QStringList() : users.isEmpty() ? QStringList{QStringLiteral("NONE")} : users;
    // The 2 stands for the title and the stretch. With two names the layout holds 4 items, and if
    // the names are the same too, the labels are kept.
    if (shown == m_users && m_usage->layout()->count() == 2 + shown.size()) return;
    m_users = shown;
    auto* row = static_cast<QHBoxLayout*>(m_usage->layout());
    // Position 1 is the first label each time, because the later ones move up: from 4 items the
    // count goes to 3 and then 2, which ends the loop. `takeAt` hands over the layout item, which
    // does not own its widget, so both are deleted.
    while (row->count() > 2) {
        QLayoutItem* item = row->takeAt(1);
        delete item->widget();
        delete item;
    }
    int index = 1;
    for (const QString& user : shown) {
        auto* label = new QLabel(user);
        // QLabel guesses the format otherwise and would render a name that looks like markup.
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("usage"));
        if (users.isEmpty()) {
            QPalette red = label->palette();
            red.setColor(QPalette::WindowText, QColor(255, 59, 48));
            label->setPalette(red);
        } else {
            label->setForegroundRole(QPalette::PlaceholderText);
        }
        row->insertWidget(index++, label);
    }
}

// MARK: Page

PackTextures::PackTextures(PackEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_search(new QLineEdit), m_addButton(new QPushButton(tr("Add Textures"))),
      m_note(new QLabel) {
    setObjectName(QStringLiteral("packTextures"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 8, 10, 8);
    bar->addWidget(new QLabel(tr("Search")));
    m_search->setObjectName(QStringLiteral("textureSearch"));
    bar->addWidget(m_search, 1);
    m_addButton->setObjectName(QStringLiteral("addTextures"));
    bar->addWidget(m_addButton);
    column->addLayout(bar);
    m_rows = addRowList(*column, *m_note);

    connect(m_search, &QLineEdit::textChanged, this, &PackTextures::rebuild);
    connectImportButton(*m_addButton, m_model, presentImportImagesPanel, &PackEditorModel::texturePanelCompleted);
    connect(&m_model, &PackEditorModel::changed, this, &PackTextures::rebuild);
    connect(&m_model, &PackEditorModel::importFinished, this, &PackTextures::importFinished);
    if (const auto& pack = m_model.pack()) {
        // Effect usage follows the effects' steps.
        connect(pack.get(), &PluffPack::changed, this, &PackTextures::rebuild);
        for (const auto& effect : pack->effects())
            connect(effect.get(), &Effect::changed, this, [this] {
                for (TextureRow* row : rows()) row->refreshUsage();
            });
    }
    rebuild();
}

std::vector<TextureRow*> PackTextures::rows() const { return rowsOf<TextureRow>(*m_rows); }

void PackTextures::rebuild() {
    // A texture the search leaves out loses its row and gets a new one when it matches again. With
    // A, B and C listed and only B matching, B's row is kept and moves to the front.
    const auto shown = syncRows<TextureRow>(*m_rows, m_model.filteredTextures(m_search->text().toStdString()),
                                            [this](const auto& texture) { return new TextureRow(texture, m_model); });
    // Rows kept by the sync do not follow the pack themselves, so their usage is brought up to
    // date here.
    for (TextureRow* row : shown) row->refreshUsage();
}

void PackTextures::importFinished(const PackImportResult& result) {
    // Imports of another kind leave this page's note as it is.
    if (result.kind != PackImportResult::Kind::textures) return;
    showLeftOutNote(*m_note, result.tooLarge);
}

} // namespace pluff

/*
 * Binds the form's fields to a pack by two different paths. Name and type go to the pack as the
 * user edits them, and the pack's `changed` signal runs `refresh`, which brings both fields up to
 * date. The identifier is filled in once and after that reaches the pack only through `changeID`,
 * called from `commitID` and from the destructor. `refresh` does not touch it, so text typed but
 * not yet applied survives other changes to the pack.
 */
#include "Pluff/PackEditor/Widgets/PackSettingsForm.h"

#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/PackEditor/Widgets/PackEditorViews.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace pluff {

PackSettingsForm::PackSettingsForm(std::shared_ptr<PluffPack> pack, EffectsController& packs, QWidget* parent)
    : QWidget(parent), m_pack(std::move(pack)), m_packs(packs), m_name(new QLineEdit), m_id(new QLineEdit),
      m_newID(new QPushButton(tr("New ID"))), m_rejectedRow(new QWidget), m_type(new QComboBox) {
    setObjectName(QStringLiteral("packSettings"));
    auto* rows = new QVBoxLayout(this);
    auto row = [&](const QString& title) {
        auto* line = new QHBoxLayout;
        line->addWidget(new PackEditorLabel(title));
        rows->addLayout(line);
        return line;
    };
    m_name->setObjectName(QStringLiteral("packName"));
    row(tr("Name"))->addWidget(m_name, 1);

    m_id->setObjectName(QStringLiteral("packID"));
    m_id->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_newID->setObjectName(QStringLiteral("newID"));
    m_newID->setToolTip(tr("Give the pack a new random ID"));
    QHBoxLayout* idRow = row(tr("ID"));
    idRow->addWidget(m_id, 1);
    idRow->addWidget(m_newID);

    auto* rejected = new QHBoxLayout(m_rejectedRow);
    rejected->setContentsMargins(0, 0, 0, 0);
    rejected->addWidget(new PackEditorLabel(QString()));
    auto* message = new QLabel(tr("Another loaded pack has this ID, or it's empty."));
    message->setObjectName(QStringLiteral("idRejected"));
    QPalette red = message->palette();
    red.setColor(QPalette::WindowText, QColor(255, 59, 48));
    message->setPalette(red);
    rejected->addWidget(message);
    rejected->addStretch();
    rows->addWidget(m_rejectedRow);
    m_rejectedRow->hide();

    m_type->setObjectName(QStringLiteral("packType"));
    // The item data holds the enum's number: `refresh` searches for it, and the handler of
    // `activated` turns it back.
    m_type->addItem(tr("Borders"), int(PackEffectType::border));
    m_type->addItem(tr("Effects"), int(PackEffectType::effect));
    QHBoxLayout* typeRow = row(tr("Type"));
    typeRow->addWidget(m_type);
    typeRow->addStretch();
    rows->addStretch();

    if (m_pack) m_id->setText(QString::fromStdString(m_pack->id()));
    refresh();
    // `textEdited` and, below, `activated` report only what the user does, so the values `refresh`
    // sets do not come back as edits of the pack.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_pack) m_pack->setName(text.toStdString());
    });
    connect(m_id, &QLineEdit::returnPressed, this, &PackSettingsForm::commitID);
    connect(m_newID, &QPushButton::clicked, this, &PackSettingsForm::newRandomID);
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        if (m_pack) m_pack->setType(PackEffectType(m_type->itemData(index).toInt()));
    });
    if (m_pack) connect(m_pack.get(), &PluffPack::changed, this, &PackSettingsForm::refresh);
    setEnabled(m_pack != nullptr);
}

// A pack that the manager no longer finds under its id is left alone. The fields can still be read
// here, because child widgets go only in QWidget's destructor, after this body.
PackSettingsForm::~PackSettingsForm() {
    // Leaving the page applies what was typed.
    if (!m_pack || m_packs.pack(m_pack->id()) != m_pack) return;
    // Spaces around an unchanged id cause no call: " A1 " trims to "A1".
    if (m_id->text().trimmed().toStdString() != m_pack->id()) m_packs.changeID(*m_pack, m_id->text().toStdString());
}

void PackSettingsForm::refresh() {
    if (!m_pack) return;
    const QString name = QString::fromStdString(m_pack->name());
    // Setting equal text would still move the cursor to the end, which would disturb typing in the
    // middle of a name.
    if (m_name->text() != name) m_name->setText(name);
    const int type = m_type->findData(int(m_pack->type()));
    if (m_type->currentIndex() != type) m_type->setCurrentIndex(type);
}

void PackSettingsForm::commitID() {
    if (!m_pack) return;
    const bool accepted = m_packs.changeID(*m_pack, m_id->text().toStdString());
    m_idRejected = !accepted;
    m_rejectedRow->setVisible(m_idRejected);
    if (accepted) m_id->setText(QString::fromStdString(m_pack->id()));
}

void PackSettingsForm::newRandomID() {
    // `commitID` takes this text like typed text, so accepting it also hides the line of an
    // earlier refusal.
    m_id->setText(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    commitID();
}

} // namespace pluff

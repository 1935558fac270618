/*
 * Runs a small dialog that asks for a preset name and hands the result to a callback. present()
 * makes the dialog and opens it a turn of the event loop later; each change of the text passes
 * through update(), which sets the button and the remark, and Save ends in finish().
 */
#include "Pluff/Inspector/Widgets/PresetNameEditor.h"

#include "Pluff/Inspector/PresetActions.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace pluff {

namespace {
// The limit is inclusive: a count of 32 shows nothing, 33 shows the remark.
constexpr int impressiveLength = 33;
}

QString PresetNameDialog::impressiveTitleText() { return tr("Now that's an impressive title 😂"); }

PresetNameDialog::PresetNameDialog(const QString& title, const QString& name,
                                   std::function<void(const QString&)> onSave, QWidget* parent)
    : QDialog(parent), m_field(new QLineEdit(name)), m_informative(new QLabel), m_onSave(std::move(onSave)) {
    setObjectName(QString::fromLatin1(objectName));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* message = new QLabel(title);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    m_informative->setObjectName(QStringLiteral("pluff-preset-name-informative"));
    layout->addWidget(m_informative);
    m_field->setFixedSize(260, 24);
    m_field->setPlaceholderText(tr("Preset name"));
    layout->addWidget(m_field);
    auto* buttons = new QDialogButtonBox;
    m_save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_save->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &PresetNameDialog::finish);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_field, &QLineEdit::textChanged, this, &PresetNameDialog::update);
    setAttribute(Qt::WA_DeleteOnClose);
    // The field got its first text before textChanged was connected, so the button and the remark
    // are set once by hand. m_save must exist by now.
    update();
}

// Hides QWidget::update(): inside this class the name means this method, not a repaint.
void PresetNameDialog::update() {
    const QString text = m_field->text();
    m_save->setEnabled(!text.trimmed().isEmpty());
    const bool impressive = PresetTitles::characterCount(text) >= impressiveLength;
    m_informative->setText(impressive ? impressiveTitleText() : QString());
    m_informative->setVisible(impressive);
}

void PresetNameDialog::finish() {
    const QString name = m_field->text().trimmed();
    // Return on a blank name does nothing, as the disabled button would.
    if (name.isEmpty()) return;
    // The dialog is closed before the callback runs, so whatever the callback shows does not
    // appear on top of it. WA_DeleteOnClose deletes through the event loop, later, which is why
    // m_onSave can still be called here.
    accept();
    if (m_onSave) m_onSave(name);
}

PresetNameDialog* PresetNameEditor::present(const QString& title, const QString& name,
                                            std::function<void(const QString&)> onSave) {
    QWidget* window = QApplication::activeWindow();
    auto* dialog = new PresetNameDialog(title, name, std::move(onSave), window);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The dialog is the timer's context object, so if it is destroyed before the next turn the
    // function is not run. Callers must not keep the returned pointer past the closing of the
    // dialog.
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->open();
        dialog->field()->setFocus();
        dialog->field()->selectAll();
    });
    return dialog;
}

} // namespace pluff

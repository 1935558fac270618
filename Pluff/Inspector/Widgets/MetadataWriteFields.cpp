/*
 * Builds the rows that edit one MetadataWriteParams value and keeps the widgets and m_write in
 * step. A pick or a typed text goes through edit(), which changes a copy, stores it, emits
 * writeEdited and calls refresh() to bring the widgets in line. A value from outside comes in by
 * setWrite(), which takes the same refresh() but emits no signal itself. A timer and showEvent()
 * ask for the availability of descriptions, which decides whether the local model can be picked.
 */
#include "Pluff/Inspector/Widgets/MetadataWriteFields.h"

#include "Pluff/Inspector/Widgets/InfoPopoverButton.h"
#include "Pluff/Inspector/Widgets/MetadataRows.h"
#include "Pluff/Inspector/Widgets/RenameTokenEditor.h"
#include "Pluff/Inspector/Widgets/TemplateTagFields.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"

#include <QTimer>
#include <QVBoxLayout>

namespace pluff {

namespace {

using Write = MetadataWriteParams;

// An empty `help` leaves the field without a tool tip from here, as for the creator and the
// keywords.
TextTagField* tagField(const QString& placeholder, const QString& name, const QString& help, UserDefaults* defaults) {
    auto* field = new TextTagField(placeholder, name, nullptr, defaults);
    if (!help.isEmpty()) field->field()->setToolTip(help);
    return field;
}

} // namespace

// The order of the members matters: m_status is initialised by calling m_availability, so
// m_availability has to stay declared before it in the class. An empty function is replaced first,
// as calling an empty std::function throws.
MetadataWriteFields::MetadataWriteFields(Availability availability, UserDefaults* defaults, QWidget* parent)
    : QWidget(parent),
      m_availability(availability ? std::move(availability)
                                  : Availability([] { return ImageDescribeService::shared().availability(); })),
      m_status(m_availability()), m_title(new InspectorPicker(tr("Title"))),
      m_description(new InspectorPicker(tr("Description"))),
      m_titleInfo(new InfoPopoverButton(
          tr("About titles"),
          tr("None leaves the title empty. Original Filename uses each image’s original name, without the "
             "extension. Export Filename uses the name it’s saved with, after Rename, in Title Case."))),
      m_descriptionInfo(new InfoPopoverButton(
          tr("About descriptions"),
          tr("The local model writes a short description of each image on your computer, useful as alt text. "
             "Redacted images aren’t described."))),
      m_creator(tagField(QString(), tr("Creator"), QString(), defaults)),
      m_copyright(tagField(tr("© {{year}} Your Name"), tr("Copyright"),
                           tr("{{year}} becomes the year the image is exported."), defaults)),
      m_website(tagField(QStringLiteral("https://"), tr("Website"), tr("A page about the image’s copyright or licence."),
                         defaults)),
      m_keywords(tagField(tr("Separate with commas"), tr("Keywords"), QString(), defaults)),
      m_keywordsMode(new InspectorPicker(tr("Keywords mode"))), m_poll(new QTimer(this)) {
    // The option values are the enum values as integers. The handlers below cast them back and
    // refresh() selects by the same integers, so the three places must use the same enum.
    m_title->setOptions({{tr("None"), int(Write::TitleSource::none)},
                         {tr("Original Filename"), int(Write::TitleSource::filename)},
                         {tr("Export Filename"), int(Write::TitleSource::newName)}});
    //: Description source: written by the local model
    const QString localModel = tr("Local Model");
    m_description->setOptions(
        {{tr("None"), int(Write::DescriptionSource::none)}, {localModel, int(Write::DescriptionSource::describe)}});
    m_keywordsMode->setOptions({{tr("Add to existing keywords"), int(Write::KeywordsMode::add)},
                                {tr("Replace keywords"), int(Write::KeywordsMode::replace)},
                                {tr("Remove all keywords"), int(Write::KeywordsMode::remove)}});
    for (InspectorPicker* picker : {m_title, m_description, m_keywordsMode}) inspectorControlStyle(*picker);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ActionField(tr("Title"), metadataLabelWidth, besideEachOther(m_title, m_titleInfo)));
    layout->addWidget(
        new ActionField(tr("Description"), metadataLabelWidth, besideEachOther(m_description, m_descriptionInfo)));
    layout->addWidget(new ActionField(tr("Creator"), metadataLabelWidth, m_creator));
    layout->addWidget(new ActionField(tr("Copyright"), metadataLabelWidth, m_copyright));
    layout->addWidget(new ActionField(tr("Website"), metadataLabelWidth, m_website));
    // This row and the next are kept in members because refresh() hides and shows them and, for
    // the second, changes the label.
    layout->addWidget(m_keywordsRow = new ActionField(tr("Keywords"), metadataLabelWidth, m_keywords));
    layout->addWidget(m_keywordsModeRow = new ActionField(QString(), metadataLabelWidth, m_keywordsMode));

    connect(m_title, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        edit([&](Write& write) { write.titleSource = Write::TitleSource(value.toInt()); });
    });
    connect(m_description, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        edit([&](Write& write) { write.descriptionSource = Write::DescriptionSource(value.toInt()); });
    });
    connect(m_keywordsMode, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        edit([&](Write& write) { write.keywordsMode = Write::KeywordsMode(value.toInt()); });
    });
    // One handler serves the four text fields; the pointer to member says which string of the
    // value it writes. It is captured by value, since the parameters of this lambda are gone by
    // the time text is edited.
    const auto textEdit = [this](TextTagField* field, std::string Write::*member) {
        connect(field, &TextTagField::textEdited, this,
                [this, member](const QString& text) { edit([&](Write& write) { write.*member = text.toStdString(); }); });
    };
    textEdit(m_creator, &Write::creator);
    textEdit(m_copyright, &Write::copyright);
    textEdit(m_website, &Write::website);
    textEdit(m_keywords, &Write::keywords);

    // A change in availability while the rows stay on screen is noticed within about five seconds;
    // showEvent() covers the time before that.
    m_poll->setInterval(5000);
    connect(m_poll, &QTimer::timeout, this, &MetadataWriteFields::pollAvailability);
    m_poll->start();
    // Has to come after the rows are made, as refresh() uses m_keywordsRow and m_keywordsModeRow.
    refresh();
}

void MetadataWriteFields::setWrite(const MetadataWriteParams& write, bool showsKeywordsMode) {
    m_write = write;
    m_showsKeywordsMode = showsKeywordsMode;
    refresh();
}

void MetadataWriteFields::pollAvailability() {
    const DescribeAvailabilityStatus status = m_availability();
    // With the status unchanged, which is the usual tick of the timer, the widgets are left alone.
    if (status == m_status) return;
    m_status = status;
    refresh();
}

void MetadataWriteFields::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    pollAvailability();
}

// Changes a copy so that old and new can be compared. A change that alters nothing, such as
// picking the current option again, ends without a signal.
void MetadataWriteFields::edit(const std::function<void(MetadataWriteParams&)>& change) {
    MetadataWriteParams write = m_write;
    change(write);
    if (write == m_write) return;
    // Stored before the signal, so a listener that reads write() or calls setWrite() meets the new
    // value. The signal carries the local copy, which stays the same even if a listener replaces
    // m_write, and the refresh() afterwards shows whatever m_write then holds.
    m_write = write;
    emit writeEdited(write);
    refresh();
}

void MetadataWriteFields::refresh() {
    m_title->setSelection(int(m_write.titleSource));
    // Any status other than available disables the choice; m_write is not touched, so the
    // selection set next may be the disabled one.
    m_description->setDisabledValues(m_status == DescribeAvailabilityStatus::available
                                         ? QVariantList()
                                         : QVariantList{int(Write::DescriptionSource::describe)});
    m_description->setSelection(int(m_write.descriptionSource));
    const std::pair<TextTagField*, const std::string*> texts[] = {{m_creator, &m_write.creator},
                                                                  {m_copyright, &m_write.copyright},
                                                                  {m_website, &m_write.website},
                                                                  {m_keywords, &m_write.keywords}};
    for (const auto& [field, text] : texts) {
        const QString shown = QString::fromStdString(*text);
        // While the user types, edit() comes back here with the text the field has just reported.
        // Leaving an equal text alone avoids setting it again under the typing.
        if (field->text() != shown) field->setText(shown);
    }
    // The mode "remove" hides the keywords field only if the mode picker is offered. With
    // showsKeywordsMode false and the mode "remove", the keywords row stays and the picker row is
    // hidden; with it true, the picker row is left alone under the title "Keywords".
    const bool removes = m_write.keywordsMode == Write::KeywordsMode::remove;
    m_keywordsRow->setVisible(!(m_showsKeywordsMode && removes));
    m_keywordsModeRow->setVisible(m_showsKeywordsMode);
    m_keywordsModeRow->label()->setText(removes ? tr("Keywords") : QString());
    m_keywordsMode->setSelection(int(m_write.keywordsMode));
}

} // namespace pluff

/*
 * Builds the General pane as rows of controls tied to keys in a shared UserDefaults. Most are
 * checkboxes that just receive the defaults and their key; the theme menu, the consent box and the
 * two model fields are wired by hand here. The menu also listens to UserDefaults::changed and so
 * follows a theme stored elsewhere, while the model fields read their stored text once, at
 * construction. The handlers hold the defaults by reference, so the defaults must outlive the
 * pane.
 */
#include "Pluff/App/Widgets/AppSettingsGeneral.h"

#include "Pluff/Descriptions/LocalModelProvider.h"
#include "Pluff/Estimates/ImageListSizeEstimator.h"
#include "Pluff/Export/ExportController.h"
#include "Pluff/ImageList/ImageListSettings.h"
#include "Pluff/Items/Item.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/InterfacePreferences.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Telemetry/AppTracking.h"


#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace pluff {
namespace {

// Adding the children to the layout makes the new widget their parent, so a caller only has to
// place the result. With zero margins, stacks can be nested without adding any indent.
QWidget* stack(int spacing, std::initializer_list<QWidget*> widgets) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : widgets) layout->addWidget(child);
    return widget;
}

QWidget* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

QWidget* makeSettingsBetaUpdates(UserDefaults& defaults) {
    return new SettingsRow(QObject::tr("Updates:"),
                           new SettingsCheckbox(defaults, AppTracking::checkBetaUpdatesKey,
                                                QObject::tr("Check for Beta Updates"),
                                                QObject::tr("Beta software is in development and may contain bugs. "
                                                            "Use with caution!")));
}

// Creates the fields and the warning label behind the accessors, which are null until the
// constructor calls this, and returns them as the content of one settings row.
QWidget* AppSettingsGeneral::makeDescriptionsFields(UserDefaults& defaults) {
    m_modelServer = new QLineEdit;
    m_modelServer->setObjectName(QStringLiteral("pluff-model-server"));
    m_modelServer->setPlaceholderText(QStringLiteral("http://127.0.0.1:8080"));
    m_model = new QLineEdit;
    m_model->setObjectName(QStringLiteral("pluff-model"));
    m_model->setPlaceholderText(tr("The first model the server lists"));
    m_serverWarning = new QLabel(tr("Only a server on this computer can be used."));
    m_serverWarning->setStyleSheet(QStringLiteral("color: #d70015;"));
    auto showWarning = [this] {
        // Empty text, or text of spaces only, counts as no server given and shows no warning.
        // Anything else must be accepted by localModelServerURL.
        const QString text = m_modelServer->text().trimmed();
        m_serverWarning->setVisible(!text.isEmpty() && !localModelServerURL(text));
    };
    // An absent key yields an empty string, which leaves the field's placeholder showing.
    const auto stored = [&defaults](const char* key) { return defaults.settings()->value(QString::fromLatin1(key)).toString(); };
    m_modelServer->setText(stored(describeServerURLKey));
    m_model->setText(stored(describeModelKey));
    // The textChanged connection is made after the stored text is filled in, so the first state
    // has to be set by hand.
    showWarning();
    connect(m_modelServer, &QLineEdit::textChanged, this, showWarning);
    // Written when editing ends, and only when the text changed, so typing probes nothing.
    const auto storeOnFinish = [this, &defaults, stored](QLineEdit* field, const char* key) {
        // The field, the key and the reader are captured by copy, since these locals are gone when
        // editing ends. The text is stored trimmed, so the comparison uses the trimmed form too;
        // it also spares a second write when Return and the loss of focus both end the same edit.
        connect(field, &QLineEdit::editingFinished, this, [field, key, &defaults, stored] {
            const QString text = field->text().trimmed();
            if (text != stored(key)) defaults.setValue(QString::fromLatin1(key), text);
        });
    };
    storeOnFinish(m_modelServer, describeServerURLKey);
    storeOnFinish(m_model, describeModelKey);

    auto* fields = new QWidget;
    auto* form = new QFormLayout(fields);
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(6);
    form->addRow(tr("Model server"), m_modelServer);
    form->addRow(QString(), m_serverWarning);
    form->addRow(tr("Model"), m_model);
    return stack(4, {fields, settingsCaption(tr("A model server you run on this computer describes your images. "
                                                 "Nothing is sent elsewhere."))});
}

AppSettingsGeneral::AppSettingsGeneral(UserDefaults& defaults, std::function<void(bool)> consentChanged,
                                       QWidget* parent)
    : SettingsPane(true, parent), m_theme(new QComboBox) {
    const std::pair<QString, InterfaceTheme> themes[] = {{tr("Automatic"), InterfaceTheme::automatic},
                                                         {tr("Light"), InterfaceTheme::light},
                                                         {tr("Dark"), InterfaceTheme::dark}};
    // Each entry carries its enum value as data, and both reading and showing go by that value, so
    // the entries can be reordered freely.
    for (const auto& [title, theme] : themes) m_theme->addItem(title, static_cast<int>(theme));
    setSettingsPopUpWidth(m_theme, 180);
    auto showTheme = [this, &defaults] {
        const QSignalBlocker block(m_theme);
        // findData returns -1 for a value that is not in the menu, which leaves the menu with no
        // entry chosen.
        m_theme->setCurrentIndex(m_theme->findData(static_cast<int>(storedInterfaceTheme(defaults))));
    };
    showTheme();
    // activated reports the user's choices, not changes made by showTheme, and it fires even when
    // the same entry is picked again. The comparison keeps such a pick from writing.
    connect(m_theme, &QComboBox::activated, this, [this, &defaults](int index) {
        const auto theme = static_cast<InterfaceTheme>(m_theme->itemData(index).toInt());
        if (theme != storedInterfaceTheme(defaults)) storeInterfaceTheme(defaults, theme);
    });
    // Fires for every changed key, so the others are filtered out here.
    connect(&defaults, &UserDefaults::changed, this, [showTheme](const QString& key) {
        if (key == QLatin1String(interfaceThemeKey)) showTheme();
    });

    auto* consent = new SettingsCheckbox(
        defaults, AppTracking::consentKey, tr("Share usage data"),
        tr("Help improve Pluff by sharing app usage and basic system information with Orvane Software. Images and "
           "filenames aren’t included."));
    // This handler does the write itself, so that the order is fixed: the consent is stored first
    // and the callback runs second. The callback is moved in because the constructor's parameter
    // ends with the constructor, and an empty one is skipped.
    consent->setChangeHandler([&defaults, consentChanged = std::move(consentChanged)](bool on) {
        defaults.write(AppTracking::consentKey, on);
        if (consentChanged) consentChanged(on);
    });

    auto* layout = rows();
    layout->addWidget(new SettingsRow(tr("Theme:"), m_theme));
    layout->addWidget(new SettingsRow(
        tr("Interface:"),
        stack(12, {new SettingsCheckbox(defaults, interfaceSoundsEnabledKey, tr("Interface sounds")),
                   new SettingsCheckbox(defaults, confettiEnabledKey, tr("Confetti when images are saved"))})));
    layout->addWidget(divider());
    // Import, Export and Highlighter share one widget, so the 16 between them is set here and not
    // by the pane's own row spacing.
    layout->addWidget(stack(
        16,
        {new SettingsRow(tr("Import:"),
                         stack(14, {new SettingsCheckbox(defaults, replacePreviousImagesKey,
                                                         tr("Replace previous images"),
                                                         tr("Hold Alt to add to the current image list")),
                                    new SettingsCheckbox(defaults, autoEstimateCompressedSizeKey,
                                                         tr("Automatically compress images"),
                                                         tr("Compress images in the background when settings are "
                                                            "changed."))})),
         new SettingsRow(tr("Export:"), new SettingsCheckbox(defaults, ExportController::autoOpenDestinationKey,
                                                             tr("Show exported images in the file manager"))),
         new SettingsRow(tr("Highlighter:"),
                         new SettingsCheckbox(defaults, fullSizeBarcodeSearchKey,
                                              tr("Search full-size photos for small barcodes"),
                                              tr("Finds small barcodes in large photos. Slower.")))}));
    layout->addWidget(divider());
    layout->addWidget(new SettingsRow(tr("Descriptions:"), makeDescriptionsFields(defaults)));
    layout->addWidget(divider());
    // Added without a SettingsRow around it, because the function already returns a titled row.
    layout->addWidget(makeSettingsBetaUpdates(defaults));
    layout->addWidget(new SettingsRow(tr("Privacy:"), consent));
}

} // namespace pluff

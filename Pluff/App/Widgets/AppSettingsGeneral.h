#pragma once
// The General settings pane: theme, interface sounds and the save celebration, import and export
// behaviour, the barcode search, the model server for descriptions, beta updates and the consent
// to usage statistics. Every control writes its setting at once (the text fields when their
// editing ends) and shows the default while the key is absent.

#include "Pluff/Interface/Widgets/SettingsControls.h"

#include <QLabel>
#include <QLineEdit>

#include <functional>

class QComboBox;

namespace pluff {

class AppSettingsGeneral : public SettingsPane {
    Q_OBJECT
public:
    // `consentChanged` receives the consent after it is stored: the statistics sender's setter.
    AppSettingsGeneral(UserDefaults& defaults, std::function<void(bool)> consentChanged, QWidget* parent = nullptr);
    QComboBox* themePopUp() const { return m_theme; }
    // The Descriptions row: the model server's address and the model, and the warning shown when
    // the address is not on this computer.
    QLineEdit* modelServerField() const { return m_modelServer; }
    QLineEdit* modelField() const { return m_model; }
    QLabel* modelServerWarning() const { return m_serverWarning; }

private:
    QWidget* makeDescriptionsFields(UserDefaults& defaults);

    QComboBox* m_theme;
    QLineEdit* m_modelServer = nullptr;
    QLineEdit* m_model = nullptr;
    QLabel* m_serverWarning = nullptr;
};

// The Updates row: the beta-updates checkbox.
QWidget* makeSettingsBetaUpdates(UserDefaults& defaults);

} // namespace pluff

#pragma once
// What a test of one inspector section needs: the window application, and settings of its own in
// a scratch folder, with the settings in use read and written as the sections do.

#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QSettings>

#include <memory>

namespace pluff::test {

struct InspectorFixture {
    bool appReady = (widgetsApp(), true);
    ScratchDir dir;
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()),
                                                      QSettings::IniFormat)};
    ProcessParams stored() const { return loadStoredSettings(defaults); }
    void store(const ProcessParams& settings) { storeSettings(defaults, settings); }
    void expand(const char* title) { defaults.setValue(inspectorSectionExpandedKey(title), true); }
};

} // namespace pluff::test

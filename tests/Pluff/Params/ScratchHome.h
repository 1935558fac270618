#pragma once
// The Params tests run with XDG_DATA_HOME and XDG_CONFIG_HOME in a scratch folder, so nothing
// they do (watermark images, presets, settings) reaches the user's own files.

#include "tests/Support/TestSupport.h"

#include <QSettings>

#include <memory>

namespace pluff::test {

// A QSettings file of its own in a scratch folder.
inline std::unique_ptr<QSettings> scratchSettings(const ScratchDir& dir, const char* name = "settings.ini") {
    return std::make_unique<QSettings>(QString::fromStdString((dir / name).string()), QSettings::IniFormat);
}

} // namespace pluff::test

#pragma once
// The settings in use, stored as the text form of ProcessParams under "settingsKey".
//
// The stored text is never replaced by empty text or by defaults because a value could not be
// written or read: a value that cannot be written leaves the last good text in place, and a text
// that does not read is copied under "settingsKeyUnreadable" and left where it is, while the
// settings act as the defaults. Used on the main thread.

#include "Pluff/Params/ProcessParams.h"

#include <QSettings>

namespace pluff {

class SettingsText {
public:
    static constexpr const char* settingsKey = "settingsKey";
    static constexpr const char* unreadableKey = "settingsKeyUnreadable";

    explicit SettingsText(QSettings& settings) : settings_(settings) {}

    // The stored settings, or ProcessParams() when there are none or they do not read.
    ProcessParams load() const;
    // Stores the value's text; false (and the stored text untouched) when it cannot be written.
    bool store(const ProcessParams& params);
    std::string text() const;

private:
    QSettings& settings_;
};

} // namespace pluff

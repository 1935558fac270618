#pragma once
// What the presets menu does: choosing a preset or the defaults, saving the settings in use as a
// new preset, renaming, updating and removing the selected one.
//
// - The selected preset is the first of Model::presets() whose id "selectedPresetID" names
//   (PresetSelection); a stored id that names no preset means the defaults, and stays stored until
//   the next choice.
// - Watermark images have one owner: the settings in use and every preset own their own image
//   files. Settings copied from one owner to another get fresh copies (WatermarksParams::
//   copyImages); settings that are discarded lose theirs (removeImages).
// - The presets file is written before anything is discarded: when it cannot be written the
//   presets in memory stay as they were, the new image copies made for the change are removed
//   again, no other image is deleted, and the operation answers the error message.
// - Choosing a preset or the defaults stamps InspectorSectionBypass::settingsReplacedAt just
//   before the settings are stored, and plays the effect-tap sound through `play`.
//
// Main thread.

#include "Pluff/Interface/Sounds.h"
#include "Pluff/Params/Presets.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace pluff {

class InspectorSectionBypass;
class Model;
class UserDefaults;
class Watermarks;

// Which preset was applied or saved last ("selectedPresetID"). Every assignment is stored at once;
// none removes the key.
class PresetSelection : public QObject {
    Q_OBJECT
public:
    // On the application's settings, made on first use.
    static PresetSelection& shared();
    explicit PresetSelection(UserDefaults& defaults, QObject* parent = nullptr);

    const std::optional<std::string>& selectedPresetID() const { return m_id; }
    void setSelectedPresetID(std::optional<std::string> id);

signals:
    void changed();

private:
    UserDefaults& m_defaults;
    std::optional<std::string> m_id;
};

namespace PresetTitles {
// The name cut to `limit` user-perceived characters: longer names keep their first `limit`
// characters, trimmed, followed by "…".
QString truncated(const QString& name, int limit);
// How many user-perceived characters the text has (an emoji or an accented letter counts once).
int characterCount(const QString& text);
inline constexpr int buttonLimit = 24;
inline constexpr int confirmationLimit = 30;
} // namespace PresetTitles

class PresetActions {
public:
    struct Parts {
        Model* model = nullptr;
        UserDefaults* defaults = nullptr;
        PresetSelection* selection = nullptr;
        Watermarks* watermarks = nullptr;         // none: the shared store
        InspectorSectionBypass* bypass = nullptr; // none: the shared state
        std::function<void(Sound)> play;          // none: silent
        std::function<QDateTime()> now;           // none: the current time
    };
    explicit PresetActions(Parts parts);

    const Preset* selectedPreset() const;
    QString selectedTitle() const;     // the button's face: the name cut at 24, else "Default"
    QString confirmationName() const;  // the name cut at 30, else empty

    void applyPreset(const Preset& preset);
    void applyDefault();
    // Each answers the error message when the presets file could not be written.
    std::optional<QString> saveNewPreset(const QString& name);
    std::optional<QString> renameSelectedPreset(const QString& name);
    std::optional<QString> updateSelectedPreset();
    std::optional<QString> removeSelectedPreset();

    static QString saveFailedMessage();

private:
    ProcessParams storedSettings() const;
    void storeReplacingSettings(const ProcessParams& settings);
    Watermarks& watermarks() const;

    Parts m_parts;
};

} // namespace pluff

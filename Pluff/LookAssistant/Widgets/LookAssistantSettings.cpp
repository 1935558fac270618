/*
 * Reads the stored assistant options into one value and copies that value into the option sets for
 * a single look and for a pack run. Callers read afresh for each command, so a copy handed to a
 * run doesn't follow later changes.
 */
#include "Pluff/LookAssistant/Widgets/LookAssistantSettings.h"

#include "Pluff/Runtime/UserDefaults.h"

#include <algorithm>

namespace pluff {

LookAssistantSettings LookAssistantSettings::read(const UserDefaults& defaults) {
    LookAssistantSettings s;
    // A missing value or one of another type leaves the field's default in place.
    const auto text = [&](const char* key, std::string& into) {
        const QVariant value = defaults.value(QString::fromLatin1(key));
        if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
            into = value.toString().toStdString();
    };
    const auto truth = [&](const char* key, bool& into) {
        if (auto value = defaults.truthValue(QString::fromLatin1(key))) into = *value;
    };
    text(assistantSetting::model, s.model);
    text(assistantSetting::effort, s.effort);
    // Clamped before narrowing to int, so a stored 5 becomes 2 and a stored -1 becomes 0.
    if (auto rounds = defaults.integerValue(QString::fromLatin1(assistantSetting::correctionRounds)))
        s.correctionRounds = int(std::clamp<long long>(*rounds, 0, 2));
    truth(assistantSetting::colourOnly, s.colourOnly);
    truth(assistantSetting::packColourOnly, s.packColourOnly);
    truth(assistantSetting::makesPack, s.makesPack);
    std::string strength;
    text(assistantSetting::strength, strength);
    // The text is looked up first, and a strength that isn't known keeps the default.
    if (auto known = lookStrength(strength)) s.strength = *known;
    truth(assistantSetting::houseStyle, s.houseStyle);
    truth(assistantSetting::heroPhoto, s.heroPhoto);
    truth(assistantSetting::sonnetForLooks, s.sonnetForLooks);
    truth(assistantSetting::consistencyPass, s.consistencyPass);
    truth(assistantSetting::reviewPlan, s.reviewPlan);
    return s;
}

LookOptions LookAssistantSettings::lookOptions() const {
    LookOptions options;
    options.model = model;
    options.effort = effort;
    options.correctionRounds = correctionRounds;
    options.colourOnly = colourOnly;
    options.strength = strength;
    options.houseStyle = houseStyle;
    options.heroPhoto = heroPhoto;
    options.matchesReference = false;
    return options;
}

PackRunSettings LookAssistantSettings::runSettings() const {
    PackRunSettings settings;
    settings.model = model;
    // The look model can differ from `model`, which stays the user's choice for the rest of the
    // run.
    settings.lookModel = sonnetForLooks ? sonnetModel : model;
    settings.effort = effort;
    settings.correctionRounds = correctionRounds;
    // Packs have their own colour-only switch; `colourOnly` affects lookOptions() alone.
    settings.kinds = packColourOnly ? EffectRecipe::colourKinds() : EffectRecipe::allKinds();
    settings.consistencyPass = consistencyPass;
    settings.strength = strength;
    settings.houseStyle = houseStyle;
    settings.heroPhoto = heroPhoto;
    return settings;
}

} // namespace pluff

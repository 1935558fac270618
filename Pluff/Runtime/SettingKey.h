#pragma once
// A setting the application stores, declared once beside the subsystem that owns it: the key the
// settings file keeps (users' files rely on it, so it never changes) and the value the setting has
// while nothing readable is stored. Every reader and writer goes through the declaration
// (readSetting in StoredValues.h, UserDefaults::read and write), so two readers of one key cannot
// disagree on its default. Settings without a default (bookmarks, window frames, addresses) keep
// plain key constants.

namespace pluff {

template <typename T>
struct SettingKey {
    const char* name;
    T fallback;
};

} // namespace pluff

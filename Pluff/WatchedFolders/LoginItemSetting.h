#pragma once
// Opening Pluff at login: an XDG autostart entry, "$XDG_CONFIG_HOME/autostart/
// com.orvanesoftware.Pluff.desktop", that starts the running program with "--background" (the
// login launch, which stays without a window while a watched folder is enabled).
//
// - Turning it on writes the entry atomically (its folder made when missing), replacing one that
//   is there; turning it off removes it. Nothing else in the autostart folder is touched.
// - The entry counts as enabled while it exists and does not say "Hidden=true" (how desktops
//   switch an autostart entry off); otherwise the item is not registered.
// - A failed write or removal is logged ("Couldn't change the login item: …", category "Watched
//   Folders") and shows only as the status read back afterwards.
// - The status is read when the object is made, at `refresh()` and after every change; changes
//   made elsewhere show at those moments. Main thread.

#include <QObject>
#include <QString>

#include <filesystem>
#include <string>

namespace pluff {

class LoginItemSetting : public QObject {
    Q_OBJECT
public:
    enum class Status { notRegistered, enabled };

    static constexpr const char* entryName = "com.orvanesoftware.Pluff.desktop";

    // The entry's place: the "autostart" folder of $XDG_CONFIG_HOME (default ~/.config).
    static std::filesystem::path defaultEntryFile();
    // The entry as written for `program` (an absolute path), quoted as the desktop entry format
    // wants it.
    static std::string entryText(const QString& program);

    // `program` is what the entry starts (empty: the running program's own file).
    explicit LoginItemSetting(std::filesystem::path entryFile = defaultEntryFile(), QString program = {},
                              QObject* parent = nullptr);

    Status status() const { return m_status; }
    bool isEnabled() const { return m_status == Status::enabled; }
    void setEnabled(bool enabled);
    void refresh();

    const std::filesystem::path& entryFile() const { return m_entryFile; }

signals:
    void statusChanged();

private:
    std::filesystem::path m_entryFile;
    QString m_program;
    Status m_status = Status::notRegistered;
};

} // namespace pluff

/*
 * Switches launch at login by writing or deleting one desktop entry file, and works out the
 * current state by reading that file back. setEnabled() changes the file and then calls refresh(),
 * the one place that sets m_status and emits statusChanged(). The state therefore follows what is
 * on disk, not what was asked for. The helpers above the class methods handle the entry's text:
 * one escapes the program path, the other looks for the key that disables an entry.
 */
#include "Pluff/WatchedFolders/LoginItemSetting.h"

#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Log.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <fstream>
#include <sstream>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// One argument of an Exec line: quoted when it holds a character the format reserves, with the
// quoting's own escapes, then escaped as a desktop entry's string value ("\" doubled, a line
// break as "\n") and with "%" doubled so no part reads as a field code.
std::string execArgument(const std::string& argument) {
    // Two layers in a fixed order: quoting first, then string escaping, which doubles the
    // backslashes the first added. /a$b becomes "/a\$b" and is written as "/a\\$b"; /a%b needs no
    // quotes and is written as /a%%b.
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted = argument;
    // An empty argument is written as a pair of quotes, since otherwise it would vanish from the
    // line.
    if (argument.empty() || argument.find_first_of(reserved) != std::string::npos) {
        quoted = "\"";
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += "\\\\";
        else if (c == '\n') value += "\\n";
        else if (c == '%') value += "%%";
        else value += c;
    }
    return value;
}

// Whether the entry's own group says "Hidden=true".
bool isHidden(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            // Each header sets this anew, so a Hidden key under another group, such as an
            // action's, doesn't count.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || !line.starts_with("Hidden")) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        auto trimmed = [](std::string part) {
            // For a part of blanks only, this erases everything and the next line has nothing left
            // to do.
            part.erase(0, part.find_first_not_of(" \t"));
            part.erase(part.find_last_not_of(" \t") + 1);
            return part;
        };
        // The prefix test above also lets longer keys such as "HiddenX" through; the exact
        // comparison sorts them out. The first real Hidden key decides, and only a lowercase
        // "true" counts.
        if (trimmed(line.substr(0, equals)) == "Hidden") return trimmed(line.substr(equals + 1)) == "true";
    }
    return false;
}

} // namespace

fs::path LoginItemSetting::defaultEntryFile() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return fs::path(config.toStdString()) / "autostart" / entryName;
}

std::string LoginItemSetting::entryText(const QString& program) {
    // Only the program goes through execArgument(); the option stays outside the quotes so it is
    // read as a separate argument.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pluff\n"
           "Comment=Process new images in watched folders\n"
           "Exec=" + execArgument(program.toStdString()) + " --background\n"
           "Icon=com.orvanesoftware.Pluff\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginItemSetting::LoginItemSetting(fs::path entryFile, QString program, QObject* parent)
    : QObject(parent), m_entryFile(std::move(entryFile)),
      m_program(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program)) {
    // Nothing can be connected to statusChanged() yet, so a new owner must read status() for the
    // starting value.
    refresh();
}

void LoginItemSetting::setEnabled(bool enabled) {
    std::string failure;
    try {
        if (enabled) {
            fs::create_directories(m_entryFile.parent_path());
            const std::string text = entryText(m_program);
            writeFileAtomically(m_entryFile, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                AtomicReplace::replaceExisting);
        } else {
            std::error_code error;
            // Removing a file that isn't there returns false without an error, so turning the item
            // off twice is no failure.
            if (!fs::remove(m_entryFile, error) && error) failure = error.message();
        }
    } catch (const Error& error) {
        failure = error.message();
    } catch (const fs::filesystem_error& error) {
        // Must stand before std::exception, its base, which would otherwise catch it. The code's
        // message leaves out the paths that what() may carry.
        failure = error.code().message();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) logs::watchedFolders().error("Couldn't change the login item: " + failure);
    refresh();
}

void LoginItemSetting::refresh() {
    Status status = Status::notRegistered;
    std::error_code error;
    if (fs::is_regular_file(m_entryFile, error)) {
        std::ifstream file(m_entryFile, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        // An entry that can't be opened yields empty text, which isHidden() doesn't call hidden;
        // the is_open() test keeps it from counting as enabled.
        if (file.is_open() && !isHidden(text.str())) status = Status::enabled;
    }
    // Receivers hear of real changes only, and the new value is stored before the signal so that
    // they can read it from status().
    if (status == m_status) return;
    m_status = status;
    emit statusChanged();
}

} // namespace pluff

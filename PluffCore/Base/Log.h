#pragma once
// The log facade. Every message has a category ("App", "Effects", "Export", "Packs", "Sounds",
// "Unsplash", "Updates", "Watched Folders", and "Encoding" in PluffCore) and a level. PluffCore
// writes to stderr until the application installs its own sink (the systemd journal when present).
// Thread-safe; a sink is called on the logging thread. Never log secrets.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pluff {

enum class LogLevel { debug, info, notice, error, fault };

using LogSink = std::function<void(LogLevel, std::string_view subsystem, std::string_view category,
                                   std::string_view message)>;

// Replaces the sink for every logger; an empty function restores stderr.
void setLogSink(LogSink sink);
// Messages below this level are dropped (default: info).
void setLogLevel(LogLevel level);
LogLevel logLevel();
// The level a word names: "debug", "info", "notice", "error" or "fault", in any case; none for
// anything else.
std::optional<LogLevel> logLevelNamed(std::string_view name);

// The subsystem every logger reports: "com.orvanesoftware.Pluff" unless set otherwise.
std::string logSubsystem();

class Logger {
public:
    explicit Logger(std::string category) : category_(std::move(category)) {}

    const std::string& category() const { return category_; }
    void log(LogLevel level, std::string_view message) const;
    void debug(std::string_view m) const { log(LogLevel::debug, m); }
    void info(std::string_view m) const { log(LogLevel::info, m); }
    void notice(std::string_view m) const { log(LogLevel::notice, m); }
    void error(std::string_view m) const { log(LogLevel::error, m); }
    void fault(std::string_view m) const { log(LogLevel::fault, m); }

private:
    std::string category_;
};

// The shared category loggers.
namespace logs {
const Logger& app();
const Logger& effects();
const Logger& exporting();      // "Export"
const Logger& packs();
const Logger& sounds();
const Logger& unsplash();
const Logger& updates();
const Logger& watchedFolders(); // "Watched Folders"
const Logger& encoding();       // PluffCore's own
} // namespace logs

} // namespace pluff

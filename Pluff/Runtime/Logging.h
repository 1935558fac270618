#pragma once
// Where the application's log goes: the systemd journal when the machine has one, else stderr.
// The window program and pluff-cli install the sink first thing in main(); PluffCore's loggers
// and the application's category loggers ("App", "Export", …) then all write through it.
// Journal entries carry the message, its priority, and the fields PLUFF_SUBSYSTEM and
// PLUFF_CATEGORY, so `journalctl PLUFF_CATEGORY=Export` shows one category.

#include "PluffCore/Base/Log.h"

#include <string>
#include <string_view>
#include <vector>

namespace pluff {

// A logger with the application's subsystem and the given category.
Logger appLogger(std::string category);

// Whether a systemd journal accepts entries on this machine (and this build can talk to it).
bool journalAvailable();

// How much the log says. "--verbose" among the program's arguments (before a "--") means debug;
// else the environment variable PLUFF_LOG names the least level written ("debug", "info",
// "notice", "error" or "fault"); else info. Either way asked for, every message also goes to
// stderr, where the program was started from, when the journal takes them.
struct LogChoice {
    LogLevel level = LogLevel::info;
    bool asked = false;
    std::string unknownValue; // PLUFF_LOG's text when it names no level (info is kept)
};
LogChoice chooseLogLevel(const std::vector<std::string>& arguments, const char* environmentValue);
inline constexpr const char* logLevelVariable = "PLUFF_LOG";
inline constexpr const char* verboseOption = "--verbose";

// Installs the journal sink when journalAvailable(), else keeps (or restores) stderr, with the
// level chosen from `arguments` (the program's, without its name) and the environment.
void installAppLogSink(const std::vector<std::string>& arguments = {});
void installAppLogSink(int argc, char** argv);

// The fields of one journal entry, "NAME=value" each: MESSAGE, PRIORITY (the syslog level),
// SYSLOG_IDENTIFIER, PLUFF_SUBSYSTEM and PLUFF_CATEGORY. The message is carried as it is (never
// used as a format; new lines and any bytes included).
std::vector<std::string> journalFields(LogLevel level, std::string_view subsystem, std::string_view category,
                                       std::string_view message);

} // namespace pluff

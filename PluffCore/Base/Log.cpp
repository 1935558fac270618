/*
 * Sends messages that reach the minimum level to the installed sink, or to stderr when there is
 * none. The level is atomic and is checked before the mutex that guards the sink, so a dropped
 * message takes no lock.
 */
#include "PluffCore/Base/Log.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>

namespace pluff {

namespace {
std::mutex sinkMutex;
LogSink currentSink;
std::atomic<int> minimumLevel{static_cast<int>(LogLevel::info)};

// These words serve both ways: logLevelNamed() compares its lowered input with them, so they must
// stay lower case.
const char* levelText(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "info";
}
} // namespace

void setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex);
    currentSink = std::move(sink);
}

void setLogLevel(LogLevel level) { minimumLevel = static_cast<int>(level); }

LogLevel logLevel() { return static_cast<LogLevel>(minimumLevel.load()); }

std::optional<LogLevel> logLevelNamed(std::string_view name) {
    std::string lower(name);
    // std::tolower is undefined for negative values other than EOF, and a plain char can be
    // negative for bytes above 127.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault})
        if (lower == levelText(level)) return level;
    return std::nullopt;
}

std::string logSubsystem() { return "com.orvanesoftware.Pluff"; }

void Logger::log(LogLevel level, std::string_view message) const {
    // Relies on the rising order of the enum: with the minimum at info (1), debug (0) is dropped.
    if (static_cast<int>(level) < minimumLevel) return;
    LogSink sink;
    {
        // The sink is copied out and called after the lock is released, so a sink that itself logs
        // does not deadlock on this mutex.
        std::lock_guard lock(sinkMutex);
        sink = currentSink;
    }
    if (sink) {
        sink(level, logSubsystem(), category_, message);
        return;
    }
    std::fprintf(stderr, "[%s] %s: %.*s\n", category_.c_str(), levelText(level), static_cast<int>(message.size()),
                 message.data());
}

namespace logs {
// A function-local static builds each logger once, at its first call, even when threads race.
#define PLUFF_LOGGER(fn, text)                                                                                         \
    const Logger& fn() {                                                                                               \
        static const Logger logger(text);                                                                              \
        return logger;                                                                                                 \
    }
PLUFF_LOGGER(app, "App")
PLUFF_LOGGER(effects, "Effects")
PLUFF_LOGGER(exporting, "Export")
PLUFF_LOGGER(packs, "Packs")
PLUFF_LOGGER(sounds, "Sounds")
PLUFF_LOGGER(unsplash, "Unsplash")
PLUFF_LOGGER(updates, "Updates")
PLUFF_LOGGER(watchedFolders, "Watched Folders")
PLUFF_LOGGER(encoding, "Encoding")
#undef PLUFF_LOGGER
} // namespace logs

} // namespace pluff

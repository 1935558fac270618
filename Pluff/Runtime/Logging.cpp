/*
 * Chooses the least level to write and where log messages go. At installation the arguments and
 * the environment give a level, the sink is reset to the default, and a journal sink replaces it
 * if the journal's socket exists. A journal message is turned into named fields and sent as
 * separate buffers, with stderr as the fallback when sending fails. A complaint about an unknown
 * level name comes last, so it already passes through the chosen sink.
 */
#include "Pluff/Runtime/Logging.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <syslog.h>

#if PLUFF_HAVE_SYSTEMD
#include <systemd/sd-journal.h>
#include <sys/uio.h>
#endif

namespace pluff {

Logger appLogger(std::string category) { return Logger(std::move(category)); }

bool journalAvailable() {
#if PLUFF_HAVE_SYSTEMD
    // The error_code overload does not throw; a path that cannot be examined counts as absent.
    std::error_code ec;
    return std::filesystem::exists("/run/systemd/journal/socket", ec);
#else
    return false;
#endif
}

namespace {

// The syslog levels the journal's PRIORITY field takes.
int journalPriority(LogLevel level) {
    // Syslog numbers fall as severity rises: fault gives 2, error 3 and debug 7.
    switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
    }
    return LOG_INFO;
}

} // namespace

std::vector<std::string> journalFields(LogLevel level, std::string_view subsystem, std::string_view category,
                                       std::string_view message) {
    // Each entry is split at its first "=", so a message may contain more of them. An error "a=b"
    // gives "MESSAGE=a=b" and "PRIORITY=3".
    return {
        "MESSAGE=" + std::string(message),
        "PRIORITY=" + std::to_string(journalPriority(level)),
        "SYSLOG_IDENTIFIER=pluff",
        "PLUFF_SUBSYSTEM=" + std::string(subsystem),
        "PLUFF_CATEGORY=" + std::string(category),
    };
}

namespace {

[[maybe_unused]] void writeToStandardError(LogLevel level, std::string_view category, std::string_view message) {
    // Indexed by the level's numeric value, so the order must match LogLevel and a new level needs
    // an entry.
    static const char* const levels[] = {"debug", "info", "notice", "error", "fault"};
    // The views need not end in a null byte, hence the explicit lengths.
    std::fprintf(stderr, "[%.*s] %s: %.*s\n", static_cast<int>(category.size()), category.data(),
                 levels[static_cast<int>(level)], static_cast<int>(message.size()), message.data());
}

} // namespace

LogChoice chooseLogLevel(const std::vector<std::string>& arguments, const char* environmentValue) {
    LogChoice choice;
    for (const std::string& argument : arguments) {
        // Whatever follows "--" is not an option: {"--", "--verbose"} leaves the choice to the
        // environment.
        if (argument == "--") break;
        if (argument == verboseOption) {
            choice.level = LogLevel::debug;
            choice.asked = true;
            // The option wins over the environment, whose value is then not even checked.
            return choice;
        }
    }
    if (!environmentValue || !*environmentValue) return choice;
    if (const auto level = logLevelNamed(environmentValue)) {
        choice.level = *level;
        choice.asked = true;
    } else {
        // With "loud" the level stays info and asked stays false; the text is kept for the caller
        // to report.
        choice.unknownValue = environmentValue;
    }
    return choice;
}

#if PLUFF_HAVE_SYSTEMD
namespace {

void sendToJournal(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) {
    // Fields go as iovecs: the message is never used as a format.
    std::vector<std::string> fields = journalFields(level, subsystem, category, message);
    // The vectors point into the strings of `fields`, which must stay alive and unchanged until
    // the send returns.
    std::vector<iovec> vectors(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) vectors[i] = {fields[i].data(), fields[i].size()};
    if (sd_journal_sendv(vectors.data(), static_cast<int>(vectors.size())) < 0) {
        std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(category.size()), category.data(),
                     static_cast<int>(message.size()), message.data());
    }
}

} // namespace
#endif

void installAppLogSink(const std::vector<std::string>& arguments) {
    const LogChoice choice = chooseLogLevel(arguments, std::getenv(logLevelVariable));
    setLogLevel(choice.level);
    // Removes a sink left by an earlier call, so installing again without a journal does not keep
    // the old one.
    setLogSink({});
#if PLUFF_HAVE_SYSTEMD
    if (journalAvailable()) {
        if (choice.asked) {
            setLogSink([](LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) {
                sendToJournal(level, subsystem, category, message);
                writeToStandardError(level, category, message);
            });
        } else {
            setLogSink(sendToJournal);
        }
    }
#endif
    if (!choice.unknownValue.empty())
        appLogger("App").error(std::string(logLevelVariable) + "=“" + choice.unknownValue +
                               "” names no log level (debug, info, notice, error or fault); info is used.");
}

void installAppLogSink(int argc, char** argv) {
    std::vector<std::string> arguments;
    // Starts at 1 to leave out the program's name.
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    installAppLogSink(arguments);
}

} // namespace pluff

#include "Pluff/Runtime/Logging.h"

#include <cstdio>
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
    std::error_code ec;
    return std::filesystem::exists("/run/systemd/journal/socket", ec);
#else
    return false;
#endif
}

namespace {

// The syslog levels the journal's PRIORITY field takes.
int journalPriority(LogLevel level) {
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
    return {
        "MESSAGE=" + std::string(message),
        "PRIORITY=" + std::to_string(journalPriority(level)),
        "SYSLOG_IDENTIFIER=pluff",
        "PLUFF_SUBSYSTEM=" + std::string(subsystem),
        "PLUFF_CATEGORY=" + std::string(category),
    };
}

#if PLUFF_HAVE_SYSTEMD
namespace {

void sendToJournal(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) {
    // Fields go as iovecs: the message is never used as a format.
    std::vector<std::string> fields = journalFields(level, subsystem, category, message);
    std::vector<iovec> vectors(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) vectors[i] = {fields[i].data(), fields[i].size()};
    if (sd_journal_sendv(vectors.data(), static_cast<int>(vectors.size())) < 0) {
        std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(category.size()), category.data(),
                     static_cast<int>(message.size()), message.data());
    }
}

} // namespace
#endif

void installAppLogSink() {
#if PLUFF_HAVE_SYSTEMD
    if (journalAvailable()) {
        setLogSink(sendToJournal);
        return;
    }
#endif
    setLogSink({});
}

} // namespace pluff

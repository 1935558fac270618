/*
 * Catches five fatal signals and leaves one text report per process in a folder opened beforehand.
 * The work is split in two: `start` runs in normal context, opens the folder, formats the header,
 * prunes old reports and installs the handler; `onCrash` then works from those globals and from
 * buffers on its own stack. `folderFd` is the switch between them: while it is -1 the handler
 * writes nothing. In a crash the data goes from file name to header, signal and time, backtrace
 * and pruning, and then the signal is raised again.
 */
#include "Pluff/Telemetry/CrashReports.h"

#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/Logging.h"
#include "PluffCore/Base/Folders.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// Everything the handler needs, prepared by start().
int folderFd = -1;
// Not zero-terminated: `reportHeaderLength` alone says how much of it is valid.
char reportHeader[1024];
std::size_t reportHeaderLength = 0;
// Set by the first crash and never cleared. A second thread that crashes meanwhile, or another
// signal inside the handler, skips the report and goes straight to dying.
std::atomic<bool> handling{false};
constexpr int reportedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Static storage, because after a stack overflow the normal stack has no room left for the
// handler.
alignas(16) char alternateStack[64 * 1024];

// A fixed-size text buffer with signal-safe appends.
struct Text {
    // Holds at most 511 characters, the last byte being kept for the terminator; `add` silently
    // drops what doesn't fit.
    char data[512];
    std::size_t length = 0;
    void add(const char* text) {
        while (*text && length + 1 < sizeof data) data[length++] = *text++;
        data[length] = 0;
    }
    // Collects digits from the lowest up, pads with zeros, then appends them in reverse: 7 with
    // width 2 is stored as "7", "0" and comes out as "07". The longest unsigned 64-bit value has
    // 20 digits, which is the limit of both loops.
    void number(long long value, int width = 0) {
        char digits[24];
        int count = 0;
        bool negative = value < 0;
        // Negating in unsigned arithmetic keeps the most negative value from overflowing.
        unsigned long long rest = negative ? 0ull - (unsigned long long)value : (unsigned long long)value;
        do {
            digits[count++] = char('0' + rest % 10);
            rest /= 10;
        } while (rest && count < 20);
        while (count < width && count < 20) digits[count++] = '0';
        if (negative) add("-");
        while (count) {
            char one[2] = {digits[--count], 0};
            add(one);
        }
    }
};

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// UTC "yyyy-mm-dd" and "hhmmss" from seconds since 1970 (days to civil date: Howard Hinnant's).
void addDate(Text& text, long long seconds, const char* dateTimeSeparator, bool colons) {
    // Rounds down for times before 1970 too: -1 gives day -1 and second 86399, where plain
    // division would give day 0 and a negative second.
    long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    long long secondOfDay = seconds - days * 86400;
    // Counts days from 1 March of year 0, so that a leap day is the last day of its year. For
    // 951782400, `days` is 11016 and z 730484, giving era 4, doe 146096, yoe 399, doy 365 and mp
    // 11: 2000-02-29.
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1;
    long long month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year: 399 + 1600 + 1 = 2000 in the example.
    long long year = yoe + era * 400 + (month <= 2);
    text.number(year, 4);
    text.add("-");
    text.number(month, 2);
    text.add("-");
    text.number(day, 2);
    text.add(dateTimeSeparator);
    text.number(secondOfDay / 3600, 2);
    if (colons) text.add(":");
    text.number(secondOfDay / 60 % 60, 2);
    if (colons) text.add(":");
    text.number(secondOfDay % 60, 2);
}

// Keeps pruning away from foreign files in the folder. Prefix and suffix take 6 characters each,
// so "Pluff_.crash" with exactly 12 is refused; the length test also keeps the suffix comparison
// inside the name.
bool isReportName(const char* name) {
    std::size_t length = std::strlen(name);
    return std::strncmp(name, "Pluff_", 6) == 0 && length > 12 && std::strcmp(name + length - 6, ".crash") == 0;
}

// Mirrors the record layout the kernel fills in. Records vary in size, so the next one is found
// through `reclen`, not `sizeof`.
struct LinuxDirent64 {
    ino64_t ino;
    off64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[];
};

// Removes the oldest reports (names sort by time) until `keep` are left. Signal-safe: the
// directory is read with getdents64 into a static buffer.
void pruneReports(int keep) {
    // Static, to spare the small alternate stack. `start` prunes before it installs the handler
    // and the handler prunes at most once, so the buffers have one user at a time.
    static char buffer[8192];
    static char oldest[256];
    // Each round scans the whole folder and removes one file: 13 reports with `keep` 10 take three
    // removals and a fourth scan that finds 10 and returns. The bound limits the time spent inside
    // a signal handler.
    for (int round = 0; round < 64; ++round) {
        // The previous scan left the directory offset at its end; without rewinding, the next
        // would find nothing.
        if (lseek(folderFd, 0, SEEK_SET) != 0) return;
        int count = 0;
        oldest[0] = 0;
        for (;;) {
            long read = syscall(SYS_getdents64, folderFd, buffer, sizeof buffer);
            if (read <= 0) break;
            for (long offset = 0; offset < read;) {
                auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + offset);
                offset += entry->reclen;
                if (!isReportName(entry->name) || std::strlen(entry->name) >= sizeof oldest) continue;
                ++count;
                if (!oldest[0] || std::strcmp(entry->name, oldest) < 0) std::strcpy(oldest, entry->name);
            }
        }
        if (count <= keep || !oldest[0]) return;
        // A file that can't be removed would be picked again in the next round, so the loop gives
        // up.
        if (unlinkat(folderFd, oldest, 0) != 0) return;
    }
}

// Continues after partial writes; an error ends it quietly and leaves a shorter report.
void writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written <= 0) return;
        data += written;
        length -= std::size_t(written);
    }
}

void onCrash(int signal, siginfo_t*, void*) {
    if (!handling.exchange(true) && folderFd >= 0) {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        Text name;
        name.add("Pluff_");
        // The fixed-width UTC fields make alphabetical order equal time order, which
        // `pruneReports` relies on.
        addDate(name, now.tv_sec, "-", false);
        name.add("_");
        name.number(getpid());
        name.add(".crash");
        // O_EXCL refuses a name that already exists, so no earlier report is overwritten; mode
        // 0600 lets only the owner read it.
        int fd = openat(folderFd, name.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, reportHeader, reportHeaderLength);
            Text details;
            details.add("Signal: ");
            details.number(signal);
            details.add(" (");
            details.add(signalName(signal));
            details.add(")\nTime: ");
            addDate(details, now.tv_sec, "T", true);
            details.add("Z\n\nBacktrace:\n");
            writeAll(fd, details.data, details.length);
            void* frames[64];
            int count = backtrace(frames, 64);
            backtrace_symbols_fd(frames, count, fd);
            fsync(fd);
            close(fd);
            pruneReports(CrashReports::keptReports);
        }
    }
    // The default action: the program dies by the same signal once the handler returns.
    ::signal(signal, SIG_DFL);
    // The signal is blocked while its handler runs, so this one stays pending until the return and
    // then meets the default action.
    raise(signal);
}

// Dropping control characters keeps a line break in a value from starting a false header line. The
// unsigned cast lets UTF-8 bytes above 0x7F through.
std::string printable(const QString& text) {
    std::string out;
    for (char c : text.toStdString())
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    return out;
}

} // namespace

CrashReports::CrashReports(fs::path folder) : folder_(folder.empty() ? defaultFolder() : std::move(folder)) {}

fs::path CrashReports::defaultFolder() { return Folders::appSupportDirectory() / "Crash Reports"; }

void CrashReports::start(const QString& applicationIdentifier) {
    if (folderFd >= 0) return; // once per process
    std::error_code error;
    // The error is not looked at here: if the folder is missing afterwards, `open` fails and is
    // logged, and `start` may be called again.
    fs::create_directories(folder_, error);
    int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        appLogger("App").error("Crash reports can’t be written to " + folder_.string() + ".");
        return;
    }
    std::string header = "Identifier: " + printable(applicationIdentifier) + "\nVersion: " + printable(appVersion()) +
                         "\nBuild: " + printable(appBuild()) + "\n";
    reportHeaderLength = std::min(header.size(), sizeof reportHeader);
    std::memcpy(reportHeader, header.data(), reportHeaderLength);
    // Set only once the header is complete, since the handler takes a valid descriptor as its sign
    // to write. The descriptor stays open for the life of the process.
    folderFd = fd;
    pruneReports(keptReports);

    void* warmUp[1];
    backtrace(warmUp, 1); // loads the unwinder now: the first call may allocate

    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    // SA_ONSTACK uses the stack registered above, which belongs to the calling thread.
    // SA_RESETHAND restores the default action on entry, so the handler is not entered again for
    // the same signal.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : reportedSignals) sigaction(signal, &action, nullptr);
}

} // namespace pluff

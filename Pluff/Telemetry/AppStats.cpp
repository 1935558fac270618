/*
 * Gathers facts about the machine and turns them into the statistics body. makeStats asks a
 * MachineFacts for each fact and fills an AppStats, which to_json then writes under its wire keys.
 * SystemMachineFacts reads system files and calls; the text of os-release and cpuinfo goes to free
 * functions that touch no system state, so they can be run on sample text. The screen provider is
 * the only mutable state shared between calls, and a mutex guards it.
 */
#include "Pluff/Telemetry/AppStats.h"

#include "Pluff/Runtime/AppInfo.h"
#include "PluffCore/Base/Uuid.h"

#include <QLocale>
#include <QSysInfo>

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace pluff {

namespace {

constexpr const char* unknown = "Unknown";

std::string orUnknown(std::string text) { return text.empty() ? unknown : text; }

// Gives an empty string both for a file that cannot be opened and for an empty one, so callers
// treat the two alike. It streams to the end rather than asking for the size first, because files
// under /proc report a size of 0.
std::string readText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A field of the system's own files (/proc, /sys, os-release), without the spaces and quote marks
// around it. Not for user text, which naming::trimmed trims.
std::string_view unquotedField(std::string_view text) {
    const char* space = " \t\r\n\"'";
    auto start = text.find_first_not_of(space);
    if (start == std::string_view::npos) return {};
    auto end = text.find_last_not_of(space);
    return text.substr(start, end - start + 1);
}

// Calls `line(key, value)` for every "key: value" (cpuinfo) or "KEY=value" (os-release) line, and
// `blockEnd()` at every blank line and at the end.
template <class Line, class BlockEnd>
void forEachLine(std::string_view text, char separator, Line&& line, BlockEnd&& blockEnd) {
    std::size_t pos = 0;
    // With `<=`, text ending in a newline yields one more empty row, so blockEnd can run twice in
    // a row; callbacks must bear a call with nothing gathered.
    while (pos <= text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view row = text.substr(pos, end - pos);
        if (unquotedField(row).empty()) {
            blockEnd();
        } else if (auto split = row.find(separator); split != std::string_view::npos) {
            // Splits at the first separator, so a value may contain it again. A row without a
            // separator is skipped.
            line(unquotedField(row.substr(0, split)), unquotedField(row.substr(split + 1)));
        }
        pos = end + 1;
    }
    blockEnd();
}

std::mutex screenMutex;
std::function<std::string()>& screenProvider() {
    static std::function<std::string()> provider;
    return provider;
}

} // namespace

// Takes up to three numbers from the front of VERSION_ID and leaves the rest 0: "12" gives 12.0.0,
// and "22.04" gives 22.4.0 because the parts are numbers, not text. Parsing ends at the first
// character that does not fit, so "9-beta" gives 9.0.0.
std::string osVersionText(std::string_view osRelease, std::string_view kernelRelease) {
    std::string version;
    forEachLine(osRelease, '=', [&](std::string_view key, std::string_view value) {
        if (key == "VERSION_ID") version = std::string(value);
    }, [] {});
    long parts[3] = {0, 0, 0};
    std::size_t index = 0, pos = 0;
    while (index < 3 && pos < version.size()) {
        std::size_t digits = 0;
        long number = 0;
        // Nine digits at most keep the number within a 32-bit long. A tenth digit is not a dot, so
        // it ends the parsing below.
        while (pos < version.size() && version[pos] >= '0' && version[pos] <= '9' && digits < 9) {
            number = number * 10 + (version[pos++] - '0');
            ++digits;
        }
        if (digits == 0) break;
        parts[index++] = number;
        if (pos >= version.size() || version[pos] != '.') break;
        ++pos;
    }
    std::string kernel(unquotedField(kernelRelease));
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + " (" +
           orUnknown(kernel) + ")";
}

std::int64_t physicalCoreCount(std::string_view cpuinfo) {
    // A set, because hardware threads of one core repeat its pair: four blocks with physical id 0
    // and core ids 0, 0, 1, 1 count as 2. The physical id keeps core 0 of two sockets apart.
    std::set<std::pair<std::string, std::string>> cores;
    std::int64_t unpaired = 0;
    bool processor = false;
    std::string physicalId, coreId;
    forEachLine(cpuinfo, ':', [&](std::string_view key, std::string_view value) {
        if (key == "processor") processor = true;
        else if (key == "physical id") physicalId = value;
        else if (key == "core id") coreId = value;
    }, [&] {
        // Only blocks with a "processor" key count, so a trailing block of board details adds
        // nothing, nor does a repeated block end.
        if (processor) {
            if (!physicalId.empty() && !coreId.empty()) cores.emplace(physicalId, coreId);
            else ++unpaired;
        }
        // Cleared for each block, or a processor without ids would inherit those of the one
        // before.
        processor = false;
        physicalId.clear();
        coreId.clear();
    });
    return std::int64_t(cores.size()) + unpaired;
}

std::string processorNameText(std::string_view cpuinfo) {
    std::string name;
    forEachLine(cpuinfo, ':', [&](std::string_view key, std::string_view value) {
        // The name repeats for each processor; the first one that is not empty stays.
        if (key == "model name" && name.empty()) name = value;
    }, [] {});
    return orUnknown(name);
}

std::string SystemMachineFacts::osVersion() const {
    std::string release = readText("/etc/os-release");
    // The fallback also applies when the first file exists but is empty.
    if (release.empty()) release = readText("/usr/lib/os-release");
    struct utsname names {};
    std::string kernel = uname(&names) == 0 ? names.release : "";
    return osVersionText(release, kernel);
}

std::uint64_t SystemMachineFacts::physicalMemoryBytes() const {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // totalram counts units of mem_unit bytes. Both are widened before multiplying so that the
    // product cannot overflow 32 bits; a unit of 0 is taken as 1 byte.
    return std::uint64_t(info.totalram) * std::uint64_t(info.mem_unit ? info.mem_unit : 1);
}

std::string SystemMachineFacts::arch() const {
    struct utsname names {};
    return uname(&names) == 0 ? orUnknown(names.machine) : unknown;
}

std::string SystemMachineFacts::platform() const { return orUnknown(QSysInfo::currentCpuArchitecture().toStdString()); }

std::int64_t SystemMachineFacts::processorCount() const { return physicalCoreCount(readText("/proc/cpuinfo")); }

std::string SystemMachineFacts::processorName() const { return processorNameText(readText("/proc/cpuinfo")); }

std::string SystemMachineFacts::model() const {
    std::string text = readText("/sys/class/dmi/id/product_name");
    std::string name;
    // The cast to unsigned keeps UTF-8 bytes from 0x80 up, which would be negative, and so
    // dropped, where char is signed.
    for (char c : unquotedField(text))
        if (static_cast<unsigned char>(c) >= 0x20) name += c; // control characters never travel
    return orUnknown(name);
}

std::string SystemMachineFacts::screenResolution() const {
    std::function<std::string()> provider;
    {
        std::lock_guard lock(screenMutex);
        // Copied under the lock but called outside it, so a slow provider blocks nobody and one
        // that installs another provider does not deadlock.
        provider = screenProvider();
    }
    return orUnknown(provider ? provider() : std::string());
}

std::string SystemMachineFacts::country() const {
    QLocale locale = QLocale::system();
    if (locale.territory() == QLocale::AnyTerritory) return unknown;
    return orUnknown(QLocale::territoryToCode(locale.territory()).toStdString());
}

std::string SystemMachineFacts::language() const {
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::AnyLanguage || locale.language() == QLocale::C) return unknown;
    return orUnknown(QLocale::languageToCode(locale.language()).toStdString());
}

// An empty function removes the provider. A reader that has already copied the former one may
// still call it after this returns, so what it captures must outlive that call.
void setScreenResolutionProvider(std::function<std::string()> provider) {
    std::lock_guard lock(screenMutex);
    screenProvider() = std::move(provider);
}

// `Json body = makeStats()` in AppTracking converts through here. A new field must be added here
// as well as in AppStats and makeStats, or it is not sent.
void to_json(Json& json, const AppStats& stats) {
    json = Json::object();
    json["appId"] = stats.appId;
    json["sessionId"] = stats.sessionId;
    json["appVersion"] = stats.appVersion;
    json["distribution"] = stats.distribution;
    json["osVersion"] = stats.osVersion;
    json["physicalMemory"] = stats.physicalMemory;
    json["arch"] = stats.arch;
    json["platform"] = stats.platform;
    json["processorCount"] = stats.processorCount;
    json["processorName"] = stats.processorName;
    json["model"] = stats.model;
    json["screenResolution"] = stats.screenResolution;
    json["checkForBeta"] = stats.checkForBeta;
    json["country"] = stats.country;
    json["language"] = stats.language;
}

AppStats makeStats(const std::string& appId, const std::string& distribution, bool checkForBeta,
                   const MachineFacts& facts) {
    AppStats stats;
    stats.appId = appId;
    stats.sessionId = Uuid::random().text();
    stats.appVersion = appBuild().toStdString();
    stats.distribution = distribution;
    stats.osVersion = facts.osVersion();
    // Bytes to whole KiB, rounding down: 8589934592 bytes become 8388608. A failed read stays 0.
    stats.physicalMemory = std::int64_t(facts.physicalMemoryBytes() / 1024);
    stats.arch = facts.arch();
    stats.platform = facts.platform();
    stats.processorCount = facts.processorCount();
    stats.processorName = facts.processorName();
    stats.model = facts.model();
    stats.screenResolution = facts.screenResolution();
    stats.checkForBeta = checkForBeta;
    stats.country = facts.country();
    stats.language = facts.language();
    return stats;
}

} // namespace pluff

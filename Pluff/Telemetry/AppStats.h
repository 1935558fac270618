#pragma once
// The daily statistics body and the facts about this machine it carries.
//
// - `MachineFacts` answers every fact; `SystemMachineFacts` reads them from the running system and
//   tests put in their own. A fact that cannot be read is "Unknown" (0 for numbers), so a body is
//   always complete.
// - The primary screen's size is known only to the window program: it installs a provider with
//   `setScreenResolutionProvider`; without one (pluff-cli, tests) the resolution is "Unknown".
// - JSON (keys in this order): "appId", "sessionId", "appVersion", "distribution", "osVersion",
//   "physicalMemory" (KiB), "arch", "platform", "processorCount", "processorName", "model",
//   "screenResolution", "checkForBeta", "country", "language".
// - Readers may run on any thread.

#include "PluffCore/Base/Json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pluff {

class MachineFacts {
public:
    virtual ~MachineFacts() = default;
    // "12.5.0 (6.1.0-18-amd64)": the os-release version as major.minor.patch, the kernel release
    // as build.
    virtual std::string osVersion() const = 0;
    virtual std::uint64_t physicalMemoryBytes() const = 0;
    virtual std::string arch() const = 0;          // the uname machine ("x86_64")
    virtual std::string platform() const = 0;      // the CPU architecture as Qt names it
    virtual std::int64_t processorCount() const = 0; // physical cores
    virtual std::string processorName() const = 0;
    virtual std::string model() const = 0;         // the DMI product name
    virtual std::string screenResolution() const = 0; // "1920x1080" in device-independent pixels
    virtual std::string country() const = 0;       // region code of the system locale
    virtual std::string language() const = 0;      // language code of the system locale
};

class SystemMachineFacts final : public MachineFacts {
public:
    std::string osVersion() const override;
    std::uint64_t physicalMemoryBytes() const override;
    std::string arch() const override;
    std::string platform() const override;
    std::int64_t processorCount() const override;
    std::string processorName() const override;
    std::string model() const override;
    std::string screenResolution() const override;
    std::string country() const override;
    std::string language() const override;
};

// The window program's primary screen, "WxH" or empty when it has none. Any thread.
void setScreenResolutionProvider(std::function<std::string()> provider);

struct AppStats {
    std::string appId;
    std::string sessionId;
    std::string appVersion;
    std::string distribution;
    std::string osVersion;
    std::int64_t physicalMemory = 0; // KiB
    std::string arch;
    std::string platform;
    std::int64_t processorCount = 0;
    std::string processorName;
    std::string model;
    std::string screenResolution;
    bool checkForBeta = false;
    std::string country;
    std::string language;
};
void to_json(Json& json, const AppStats& stats);

// One body: a new session id, the build number as "appVersion", the facts.
AppStats makeStats(const std::string& appId, const std::string& distribution, bool checkForBeta,
                   const MachineFacts& facts);

// The parsing behind SystemMachineFacts, on the files' text.
// os-release's VERSION_ID as "major.minor.patch" (missing parts 0; "0.0.0" without one), then the
// kernel release in parentheses ("Unknown" when empty).
std::string osVersionText(std::string_view osRelease, std::string_view kernelRelease);
// Distinct (physical id, core id) pairs of /proc/cpuinfo; processors without them count once each.
std::int64_t physicalCoreCount(std::string_view cpuinfo);
// The first "model name" of /proc/cpuinfo; "Unknown" when none.
std::string processorNameText(std::string_view cpuinfo);

} // namespace pluff

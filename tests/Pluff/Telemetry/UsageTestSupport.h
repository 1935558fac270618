#pragma once
// What the tests of usage statistics, metrics and update checks share: settings in a scratch file,
// a fake service on 127.0.0.1 and fixed machine facts.

#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Telemetry/AppStats.h"

#include "tests/Support/FakeHttpServer.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <memory>

namespace pluff::test {

struct FixedFacts final : MachineFacts {
    std::string osVersion() const override { return "12.5.0 (6.1.0-18-amd64)"; }
    std::uint64_t physicalMemoryBytes() const override { return 16ull << 30; }
    std::string arch() const override { return "x86_64"; }
    std::string platform() const override { return "x86_64"; }
    std::int64_t processorCount() const override { return 8; }
    std::string processorName() const override { return "Test CPU"; }
    std::string model() const override { return "Test Machine"; }
    std::string screenResolution() const override { return "Unknown"; }
    std::string country() const override { return "DE"; }
    std::string language() const override { return "de"; }
};

struct ServiceFixture {
    QCoreApplication& app = coreApp(); // before the server's socket
    ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    UserDefaults defaults{settings};
    FakeHttpServer server;
};

} // namespace pluff::test

#pragma once
// For tests that a secret goes nowhere it should not: every log line of the process (the
// program's loggers at debug level and Qt's own messages, debug included) gathered while the
// capture lives, and a search of every file below a folder.

#include "PluffCore/Base/Log.h"

#include <QLoggingCategory>
#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace pluff::test {

class LogCapture {
public:
    LogCapture() {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        qInstallMessageHandler(&LogCapture::qtMessage);
        setLogLevel(LogLevel::debug);
        setLogSink([](LogLevel, std::string_view, std::string_view category, std::string_view message) {
            append(std::string(category) + ": " + std::string(message));
        });
    }
    ~LogCapture() { stop(); }

    // Ends the capture; what was gathered stays readable.
    void stop() {
        setLogSink({});
        qInstallMessageHandler(nullptr);
    }
    std::string text() const {
        std::lock_guard lock(mutex());
        return captured();
    }

private:
    static void qtMessage(QtMsgType, const QMessageLogContext&, const QString& text) { append(text.toStdString()); }
    static void append(const std::string& line) {
        std::lock_guard lock(mutex());
        captured() += line + "\n";
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::string& captured() {
        static std::string text;
        return text;
    }
};

// The regular files below `folder` whose bytes hold `secret`.
inline std::vector<std::filesystem::path> filesHolding(const std::filesystem::path& folder, const std::string& secret) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        if (bytes.str().find(secret) != std::string::npos) found.push_back(entry.path());
    }
    return found;
}

} // namespace pluff::test

#pragma once
// Running the programs as a user does, for the command-line tests: in a scratch home, with what
// they print and how they end.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>

namespace pluff::test {

struct ProgramRun {
    int exitCode = -1; // -1 when the program did not end by itself
    std::string out, err;
};

inline QString arg(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The system's environment with the settings, data, single-instance socket and temporary files
// under `home`.
inline QProcessEnvironment scratchHomeEnvironment(const std::filesystem::path& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = arg(home);
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_RUNTIME_DIR", root);
    env.insert("TMPDIR", root);
    return env;
}

// Runs `program` to its end (two minutes at most), in `workingFolder` when one is given.
inline ProgramRun runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                             const std::filesystem::path& workingFolder = {}) {
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workingFolder.empty()) process.setWorkingDirectory(arg(workingFolder));
    process.start(program, arguments);
    process.waitForFinished(120000);
    ProgramRun r;
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput().toStdString();
    r.err = process.readAllStandardError().toStdString();
    return r;
}

} // namespace pluff::test

#include "Pluff/App/AppInfo.h"
#include "Pluff/App/Logging.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

void printHelp() {
    std::printf("Usage: pluff-cli [--help] [--version] <command> [options]\n"
                "\n"
                "Prepares and compresses images without a window.\n"
                "\n"
                "Options:\n"
                "  -h, --help     Show this help and exit.\n"
                "  -v, --version  Show the version and exit.\n");
}

} // namespace

int main(int argc, char** argv) {
    pluff::installAppLogSink();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pluff"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pluff"));

    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        printHelp();
        return argc < 2 ? 64 : 0;
    }
    if (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0) {
        std::printf("pluff-cli %s (%s)\n", pluff::appVersion().toUtf8().constData(),
                    pluff::appBuild().toUtf8().constData());
        return 0;
    }
    std::fprintf(stderr, "pluff-cli: unknown command “%s”. Run “pluff-cli --help” for the commands.\n", argv[1]);
    return 64;
}

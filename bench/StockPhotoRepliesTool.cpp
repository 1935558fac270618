// How much memory the stock-photo client takes for an answer it refuses: one search against a
// local server (a thread of this process) that answers with a gibibyte, sent as fast as the
// loopback takes it, in one of three forms:
//   plain   the body without a Content-Length (the closing connection would end it)
//   length  the same with its Content-Length
//   gzip    a gzip stream of a gibibyte of zeros (about a megabyte on the wire)
// Prints the outcome, the wall time and the process's peak resident memory before and after.
// Usage: stock_photo_replies_tool plain|length|gzip

#include "Pluff/Unsplash/UnsplashClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr long long gibibyte = 1LL << 30;

long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

QByteArray gzipOfZeros(long long size) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    for (long long fed = 0; fed < size; fed += zeros.size()) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        stream.avail_in = uInt(zeros.size());
        const int flush = fed + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// Answers one request with the form's head and body, then closes.
void serve(int listener, const std::string& form, const QByteArray& packed) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) return;
    char request[4096];
    std::string received;
    while (received.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, request, sizeof request, 0);
        if (n <= 0) break;
        received.append(request, std::size_t(n));
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
    if (form == "length") head += "Content-Length: " + std::to_string(gibibyte) + "\r\n";
    if (form == "gzip") head += "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(packed.size()) + "\r\n";
    head += "\r\n";
    ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
    if (form == "gzip") {
        ::send(client, packed.constData(), std::size_t(packed.size()), MSG_NOSIGNAL);
    } else {
        const std::string chunk(1 << 20, ' ');
        for (long long sent = 0; sent < gibibyte; sent += static_cast<long long>(chunk.size()))
            if (::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break; // the client stopped reading
    }
    ::close(client);
}

} // namespace

int main(int argc, char** argv) {
    const std::string form = argc > 1 ? argv[1] : "plain";
    if (form != "plain" && form != "length" && form != "gzip") {
        std::fprintf(stderr, "usage: %s plain|length|gzip\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QByteArray packed = form == "gzip" ? gzipOfZeros(gibibyte) : QByteArray();

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::thread server(serve, listener, form, packed);

    auto network = pluff::makeUnsplashNetwork();
    pluff::UnsplashClient::Options options;
    options.network = network.get();
    options.accessKey = [] { return std::optional<QString>(QStringLiteral("bench")); };
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(ntohs(address.sin_port));
    options.apiBase = [base] { return std::optional<QUrl>(QUrl(base)); };
    pluff::UnsplashClient client(options);

    const long before = peakKiB();
    QElapsedTimer clock;
    clock.start();
    std::string outcome = "none";
    client.search({QStringLiteral("bench")}, &client, [&](pluff::UnsplashSearchOutcome result) {
        if (const auto* error = std::get_if<pluff::UnsplashError>(&result)) outcome = std::string(pluff::caseName(*error));
        else outcome = "a page";
        app.quit();
    });
    app.exec();
    const qint64 wall = clock.elapsed();
    server.join();
    ::close(listener);
    std::printf("%-6s  outcome %-11s  %6lld ms  peak memory %5ld MB (%ld MB before the search; the answer %s)\n", form.c_str(),
                outcome.c_str(), static_cast<long long>(wall), peakKiB() / 1024, before / 1024,
                form == "gzip" ? qPrintable(QStringLiteral("%1 MB on the wire").arg(packed.size() / 1e6, 0, 'f', 1)) : "1074 MB");
    return 0;
}

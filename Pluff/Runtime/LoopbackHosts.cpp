/*
 * Decides whether a URL's host is this computer and pins the connection to a checked address.
 * Literals are tested directly, while "localhost" goes through the current resolver and is
 * accepted only if each address it gives is loopback. loopbackURL and loopbackRequest both run
 * this check, so a request made later is judged by what the resolver says then. The resolver is
 * shared by all threads under a lock and can be replaced.
 */
#include "Pluff/Runtime/LoopbackHosts.h"

#include <QAbstractSocket>

#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

namespace pluff {

namespace {

std::mutex resolverLock;
HostsResolver installedResolver; // none: the system's hosts file

HostsResolver currentResolver() {
    // Only the function is kept, not its results: the hosts file is read again at each lookup.
    static const HostsResolver system = hostsFileResolver("/etc/hosts");
    std::lock_guard guard(resolverLock);
    // Returns a copy, so the lookup runs after the lock is released and a replacement cannot pull
    // the resolver away from it.
    return installedResolver ? installedResolver : system;
}

// The name as a resolver knows it: "localhost." is "localhost".
QString withoutFinalDot(QString host) {
    // Removes one dot only: "localhost.." becomes "localhost." and is not accepted as the name.
    if (host.endsWith(QLatin1Char('.'))) host.chop(1);
    return host;
}

bool isLocalhostName(const QString& host) {
    return withoutFinalDot(host).compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

// An IPv4 address written as IPv6 ("::ffff:127.0.0.1") as plain IPv4.
QHostAddress plain(const QHostAddress& address) {
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return address;
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : address;
}

} // namespace

bool isLoopbackAddress(const QHostAddress& address) {
    const QHostAddress shown = plain(address);
    if (shown.protocol() == QAbstractSocket::IPv4Protocol) return (shown.toIPv4Address() >> 24) == 127;
    return shown == QHostAddress(QHostAddress::LocalHostIPv6);
}

std::vector<QHostAddress> hostsFileAddresses(const QString& name, const std::filesystem::path& hostsFile) {
    std::vector<QHostAddress> found;
    std::ifstream file(hostsFile);
    std::string line;
    // A file that cannot be opened ends the loop at once and gives no addresses, the same as a
    // file without the name.
    while (std::getline(file, line)) {
        if (const auto comment = line.find('#'); comment != std::string::npos) line.erase(comment);
        std::istringstream fields(line);
        std::string address;
        // The first field is the address and the rest are its names; blank and comment-only lines
        // have no first field.
        if (!(fields >> address)) continue;
        for (std::string alias; fields >> alias;) {
            if (QString::fromStdString(alias).compare(name, Qt::CaseInsensitive) != 0) continue;
            // A scoped IPv6 address ("fe80::1%eth0") or text that is no address counts as an
            // address elsewhere: it is kept, unreadable, so the name is refused.
            found.emplace_back(QString::fromStdString(address));
            // A line contributes its address once, even if it repeats the name.
            break;
        }
    }
    return found;
}

HostsResolver hostsFileResolver(std::filesystem::path hostsFile) {
    return [hostsFile = std::move(hostsFile)](const QString& name) {
        std::vector<QHostAddress> found = hostsFileAddresses(withoutFinalDot(name), hostsFile);
        if (found.empty()) found = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
        return found;
    };
}

HostsResolver setHostsResolver(HostsResolver resolver) {
    std::lock_guard guard(resolverLock);
    return std::exchange(installedResolver, std::move(resolver));
}

namespace {

// The address to connect to for `host` when it is this computer.
std::optional<QHostAddress> loopbackAddress(const QString& host) {
    if (host.isEmpty()) return std::nullopt;
    // Literals are settled here and never reach the resolver.
    if (const QHostAddress literal(host); !literal.isNull()) {
        if (!isLoopbackAddress(literal)) return std::nullopt;
        return plain(literal);
    }
    if (!isLocalhostName(host)) return std::nullopt;
    const std::vector<QHostAddress> addresses = currentResolver()(withoutFinalDot(host));
    if (addresses.empty()) return std::nullopt;
    // One address elsewhere refuses the name, even if the first is loopback, since the name would
    // then not reliably mean this computer.
    for (const QHostAddress& each : addresses)
        if (each.isNull() || !isLoopbackAddress(each)) return std::nullopt;
    // The first address in resolver order is the one connected to.
    return plain(addresses.front());
}

bool isHttps(const QUrl& url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

} // namespace

std::optional<QUrl> loopbackURL(const QUrl& url) {
    const auto address = loopbackAddress(url.host());
    if (!address) return std::nullopt;
    // Left as it is because the certificate is checked against the name; loopbackRequest chooses
    // the address later.
    if (isHttps(url)) return url;
    QUrl connected = url;
    connected.setHost(address->toString());
    return connected;
}

std::optional<QNetworkRequest> loopbackRequest(const QUrl& url) {
    const auto address = loopbackAddress(url.host());
    if (!address) return std::nullopt;
    QUrl connected = url;
    connected.setHost(address->toString());
    QNetworkRequest request(connected);
    // The URL now holds an address, so the name the certificate must match is given separately. A
    // literal host needs no such name.
    if (isHttps(url) && QHostAddress(url.host()).isNull()) request.setPeerVerifyName(withoutFinalDot(url.host()));
    return request;
}

} // namespace pluff

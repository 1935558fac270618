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

std::vector<QHostAddress> systemHostsAddresses(const QString& name) {
    std::vector<QHostAddress> found = hostsFileAddresses(name, "/etc/hosts");
    if (found.empty()) found = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    return found;
}

HostsResolver currentResolver() {
    std::lock_guard guard(resolverLock);
    return installedResolver ? installedResolver : HostsResolver(systemHostsAddresses);
}

bool isLocalhostName(QString host) {
    if (host.endsWith(QLatin1Char('.'))) host.chop(1);
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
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
    while (std::getline(file, line)) {
        if (const auto comment = line.find('#'); comment != std::string::npos) line.erase(comment);
        std::istringstream fields(line);
        std::string address;
        if (!(fields >> address)) continue;
        for (std::string alias; fields >> alias;) {
            if (QString::fromStdString(alias).compare(name, Qt::CaseInsensitive) != 0) continue;
            // A scoped IPv6 address ("fe80::1%eth0") or text that is no address counts as an
            // address elsewhere: it is kept, unreadable, so the name is refused.
            found.emplace_back(QString::fromStdString(address));
            break;
        }
    }
    return found;
}

HostsResolver setHostsResolver(HostsResolver resolver) {
    std::lock_guard guard(resolverLock);
    return std::exchange(installedResolver, std::move(resolver));
}

std::optional<QUrl> loopbackURL(const QUrl& url) {
    const QString host = url.host();
    if (host.isEmpty()) return std::nullopt;
    QHostAddress address;
    if (const QHostAddress literal(host); !literal.isNull()) {
        if (!isLoopbackAddress(literal)) return std::nullopt;
        address = literal;
    } else {
        if (!isLocalhostName(host)) return std::nullopt;
        const std::vector<QHostAddress> addresses = currentResolver()(host);
        if (addresses.empty()) return std::nullopt;
        for (const QHostAddress& each : addresses)
            if (each.isNull() || !isLoopbackAddress(each)) return std::nullopt;
        address = addresses.front();
    }
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) return url;
    QUrl connected = url;
    connected.setHost(plain(address).toString());
    return connected;
}

} // namespace pluff

#pragma once
// Which addresses mean this computer, for the clients that talk plain http only to a server here
// (the local model server, and every service address that may use http on this machine).
//
// - An address literal counts when it is a loopback address: 127.0.0.0/8, ::1, or an IPv4
//   loopback address written as IPv6 ("::ffff:127.0.0.1").
// - The name "localhost" (any letter case, with or without the final dot) counts only when every
//   address the hosts resolver gives for it is a loopback address. The resolver reads the hosts
//   file; when the file names no address for it, 127.0.0.1 and ::1 stand for it. The name never
//   goes to the DNS.
// - No other name counts, whatever it resolves to.
// - A connection goes to the address itself, never to the name, so nothing resolves it again on
//   the way: a plain-http address has its name replaced by the first address it stands for; an
//   https address keeps its name (the server's certificate is checked against it) and its request
//   (loopbackRequest) goes to that address.
// Any thread.

#include <QHostAddress>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace pluff {

// The addresses a host name stands for.
using HostsResolver = std::function<std::vector<QHostAddress>(const QString& name)>;

bool isLoopbackAddress(const QHostAddress& address);

// The addresses the hosts file gives `name` (compared without letter case), in file order.
std::vector<QHostAddress> hostsFileAddresses(const QString& name, const std::filesystem::path& hostsFile);

// The addresses `hostsFile` gives a name (asked without its final dot), or 127.0.0.1 and ::1 when
// it names none.
HostsResolver hostsFileResolver(std::filesystem::path hostsFile);

// The resolver the checks below use: hostsFileResolver of the system's hosts file. Tests put
// another in its place; none brings the default back. Returns the one it replaced.
HostsResolver setHostsResolver(HostsResolver resolver);

// `url` when its host is this computer, with a plain-http host name replaced by the address it
// stands for (an IPv4 address written as IPv6 becomes plain IPv4); none when the host is anything
// else.
std::optional<QUrl> loopbackURL(const QUrl& url);

// The request for `url` (an address loopbackURL() took): to the address it names, or, for https
// to a name, to the address the name stands for with the certificate checked against the name.
// None when the host is no longer this computer.
std::optional<QNetworkRequest> loopbackRequest(const QUrl& url);

} // namespace pluff

/*
 * Checks which service URLs count as pointing at this computer, and which host the connection then
 * uses. Address literals are judged directly, while "localhost" is looked up through a replaceable
 * resolver and accepted only if all its addresses are loopback ones. The resolver is shared by the
 * whole program: setHostsResolver returns the one it replaces, and tests that install their own
 * put that one back. The later tests go from the URL to the finished request, and down to the
 * reading of a hosts file.
 */
#include "Pluff/Runtime/LoopbackHosts.h"

#include "Pluff/Runtime/AppInfo.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

// "localhost" as a hosts file (or a DNS answer) might give it.
struct ResolverCase {
    const char* name;
    std::vector<const char*> localhost; // the addresses the resolver gives the name
    bool permitted;
    // Refused cases leave this empty; the test returns before reading it.
    const char* connectsTo;             // the host of the URL used, when permitted
};

class LocalhostName : public ::testing::TestWithParam<ResolverCase> {
protected:
    void SetUp() override {
        std::vector<QHostAddress> addresses;
        // Text that is no address becomes a null QHostAddress and stays in the list, so the code
        // under test gets to judge it.
        for (const char* text : GetParam().localhost) addresses.emplace_back(QString::fromLatin1(text));
        // The list is captured by copy because the resolver is called after SetUp has returned.
        previous_ = setHostsResolver([addresses](const QString&) { return addresses; });
    }
    // Without this the made-up addresses would answer lookups in whatever test runs next.
    void TearDown() override { setHostsResolver(previous_); }

private:
    HostsResolver previous_;
};

// regression: "localhost" was trusted by name, so a hosts file mapping it elsewhere sent the
// request (and a picture) to that address.
TEST_P(LocalhostName, CountsOnlyWhenEveryAddressIsThisComputer) {
    const auto& c = GetParam();
    // The mixed case shows that the name is recognised whatever its letter case.
    const auto permitted = permittedServiceURL(QStringLiteral("http://LocalHost:8080/v1"));
    ASSERT_EQ(permitted.has_value(), c.permitted);
    if (!permitted) return;
    EXPECT_EQ(permitted->host(), QString::fromLatin1(c.connectsTo)) << "the connection goes to the address";
    EXPECT_EQ(permitted->port(), 8080);
    EXPECT_EQ(permitted->path(), "/v1");
    const auto secure = permittedServiceURL(QStringLiteral("https://localhost:8443"));
    ASSERT_TRUE(secure);
    EXPECT_EQ(secure->host(), "localhost") << "https keeps the name its certificate is checked against";
}

// An empty list is refused, although "every address is loopback" would hold for it in the strict
// sense. One foreign or unreadable entry is enough to refuse the name, even after a good
// 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(
    LoopbackHosts, LocalhostName,
    ::testing::Values(ResolverCase{"hosts_file_default", {"127.0.0.1", "::1"}, true, "127.0.0.1"},
                      ResolverCase{"other_loopback_address", {"127.0.1.1"}, true, "127.0.1.1"},
                      ResolverCase{"ipv6_only", {"::1"}, true, "::1"},
                      ResolverCase{"mapped_elsewhere", {"192.0.2.77"}, false, ""},
                      ResolverCase{"one_address_elsewhere", {"127.0.0.1", "192.0.2.77"}, false, ""},
                      ResolverCase{"unreadable_entry", {"127.0.0.1", "not-an-address"}, false, ""},
                      ResolverCase{"no_address", {}, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoopbackHosts, AddressLiteralsAreJudgedByThemselves) {
    struct Case {
        const char* text;
        const char* connectsTo; // none: refused
    };
    for (const Case c : {Case{"http://127.0.0.1:8080", "127.0.0.1"}, Case{"http://127.9.9.9", "127.9.9.9"},
                         Case{"http://[::1]:8080", "::1"}, Case{"http://[::ffff:127.0.0.1]:8080", "127.0.0.1"},
                         Case{"http://[::ffff:192.0.2.77]", nullptr}, Case{"http://192.0.2.77", nullptr},
                         Case{"http://0.0.0.0", nullptr}, Case{"http://[::]", nullptr},
                         Case{"http://localhost.example.com", nullptr}, Case{"http://ip6-localhost", nullptr}}) {
        const auto url = loopbackURL(QUrl(QString::fromLatin1(c.text)));
        ASSERT_EQ(url.has_value(), c.connectsTo != nullptr) << c.text;
        if (url) EXPECT_EQ(url->host(), QString::fromLatin1(c.connectsTo)) << c.text;
    }
}

// regression: "localhost." (the name with its final dot) was looked up in the hosts file as
// written, found in no line, and so taken for this computer where the file sends "localhost"
// elsewhere.
TEST(LoopbackHosts, TheHostsFileRuleHoldsForTheNameWithItsFinalDot) {
    test::ScratchDir dir;
    struct Case {
        const char* hosts;
        const char* connectsTo; // none: refused
    };
    // A file that sends the name elsewhere refuses it, one with another loopback address decides
    // the host, and one without a line for it gives 127.0.0.1.
    for (const Case c : {Case{"192.0.2.77 localhost\n", nullptr}, Case{"127.0.1.1 localhost\n", "127.0.1.1"},
                         Case{"# no line for it\n", "127.0.0.1"}}) {
        test::writeFile(dir / "hosts", c.hosts);
        const HostsResolver previous = setHostsResolver(hostsFileResolver(dir / "hosts"));
        // loopbackRequest puts the address into https URLs as well, so one expected host serves
        // all four spellings.
        for (const char* text : {"http://localhost:8080", "http://localhost.:8080", "http://LocalHost.:8080",
                                 "https://localhost.:8443"}) {
            const auto request = loopbackRequest(QUrl(QString::fromLatin1(text)));
            ASSERT_EQ(request.has_value(), c.connectsTo != nullptr) << c.hosts << text;
            ASSERT_EQ(loopbackURL(QUrl(QString::fromLatin1(text))).has_value(), c.connectsTo != nullptr);
            if (request) EXPECT_EQ(request->url().host(), QString::fromLatin1(c.connectsTo)) << c.hosts << text;
        }
        setHostsResolver(previous);
    }
}

// regression: an https address to "localhost" was handed to the system's resolver, which asks the
// DNS where the hosts file names no address for it.
TEST(LoopbackHosts, AnHttpsRequestGoesToTheAddressAndChecksTheCertificateAgainstTheName) {
    // This resolver gives the same loopback address for whatever name it is asked.
    const HostsResolver previous = setHostsResolver([](const QString&) { return std::vector{QHostAddress("127.0.0.2")}; });
    const auto byName = loopbackRequest(QUrl("https://localhost.:8443/v1/models"));
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->url(), QUrl("https://127.0.0.2:8443/v1/models"));
    // The final dot is gone from the name the certificate is checked against.
    EXPECT_EQ(byName->peerVerifyName(), "localhost");
    const auto byAddress = loopbackRequest(QUrl("https://[::1]:8443/v1/models"));
    ASSERT_TRUE(byAddress);
    EXPECT_EQ(byAddress->url().host(), "::1");
    EXPECT_EQ(byAddress->peerVerifyName(), "") << "an address is checked as itself";
    EXPECT_FALSE(loopbackRequest(QUrl("https://models.example.com/v1/models")));
    setHostsResolver(previous);
}

TEST(LoopbackHosts, TheHostsFileIsReadLineByLineWithoutComments) {
    test::ScratchDir dir;
    // Two lines count. The first is wholly a comment, the second loses its trailing comment, and
    // the third has the name in second place and in capitals. "ip6-localhost" and
    // "localhost.localdomain" don't match, as names are compared whole.
    test::writeFile(dir / "hosts",
                    "# 192.0.2.1 localhost\n"
                    "127.0.0.1\tlocalhost   # the usual line\n"
                    "192.0.2.77 kite LOCALHOST\n"
                    "::1 ip6-localhost ip6-loopback\n"
                    "\n"
                    "10.0.0.1 localhost.localdomain\n");
    const auto found = hostsFileAddresses("localhost", dir / "hosts");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], QHostAddress("127.0.0.1"));
    EXPECT_EQ(found[1], QHostAddress("192.0.2.77")) << "names are compared without letter case";
    // A file that can't be found gives an empty list, the same as a file without the name.
    EXPECT_TRUE(hostsFileAddresses("localhost", dir / "missing").empty());
}

} // namespace
} // namespace pluff

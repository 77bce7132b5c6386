#include "platform/host_reachability.h"
#include "platform/http_client.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <optional>

using testing_support::runTask;

namespace {

QHostInfo reachabilityLookup(QHostInfo::HostInfoError error, const QString& text,
                             const QList<QHostAddress>& addresses) {
    QHostInfo info;
    info.setError(error);
    info.setErrorString(text);
    info.setAddresses(addresses);
    return info;
}

bool reachabilityTestMapsTls() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return true;
    const QByteArray mapped = maps.readAll();
    return mapped.contains("libssl") || mapped.contains("libqopensslbackend");
}

constexpr char kOfflineChild[] = "KORVO_TEST_OFFLINE_CHILD";

} // namespace

// Every failed lookup stops the request, not only a name that does not exist: a machine with no
// resolver at all answers "Temporary failure in name resolution". A name that resolves goes ahead
// when one of its addresses has a route.
TEST(HostReachability, AnyFailedLookupOrMissingRouteStopsTheRequest) {
    const QHostAddress first(QStringLiteral("192.0.2.7")), second(QStringLiteral("2001:db8::7"));
    const struct {
        const char* what;
        QHostInfo lookup;
        std::optional<QHostAddress> routed;
        std::optional<QString> reason;
    } cases[] = {
        {"no such name", reachabilityLookup(QHostInfo::HostNotFound, QStringLiteral("Host not found"), {}), first,
         QStringLiteral("Host example.test not found")},
        {"no resolver",
         reachabilityLookup(QHostInfo::UnknownError, QStringLiteral("Temporary failure in name resolution"), {}), first,
         QStringLiteral("Host example.test could not be looked up (Temporary failure in name resolution)")},
        {"an answer without addresses", reachabilityLookup(QHostInfo::NoError, {}, {}), first,
         QStringLiteral("Host example.test not found")},
        {"no route to any address", reachabilityLookup(QHostInfo::NoError, {}, {first, second}), std::nullopt,
         QStringLiteral("No route to host example.test (network unreachable)")},
        {"a route to the second address", reachabilityLookup(QHostInfo::NoError, {}, {first, second}), second,
         std::nullopt},
    };
    const QUrl url(QStringLiteral("https://example.test/v1/setups"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<HostReachability::Unreachable> verdict = HostReachability::verdict(
            url, c.lookup, [&](const QHostAddress& address) { return c.routed && address == *c.routed; });
        ASSERT_EQ(verdict.has_value(), c.reason.has_value());
        if (!verdict) continue;
        EXPECT_FALSE(verdict->timedOut);
        EXPECT_EQ(verdict->reason.toStdString(), c.reason->toStdString());
    }
}

TEST(HostReachability, ThisMachineHasARouteToItself) {
    EXPECT_TRUE(HostReachability::hasRoute(QHostAddress::LocalHost, 443));
    EXPECT_FALSE(runTask(HostReachability::check(QUrl(QStringLiteral("https://127.0.0.1:9/")), 5000)));
}

// Offline as a telescope's own network leaves a machine: no resolver at all (an empty resolver
// configuration, in a private mount namespace) and no route anywhere (a private network namespace).
// An https request to a name and one to an address both fail as the network would, and neither
// loads Qt's TLS backend or OpenSSL. The test runs itself again in those namespaces, which need
// root; elsewhere it is skipped.
TEST(HttpClientOffline, HttpsWithNoResolverOrNoRouteFailsWithoutLoadingTls) {
    if (qEnvironmentVariableIsSet(kOfflineChild)) {
        const HttpResult named =
            runTask(HttpClient::instance().getJson(QUrl(QStringLiteral("https://accounts.korvo.app/v1/setups"))));
        EXPECT_EQ(named.error, HttpError::Network);
        EXPECT_TRUE(named.errorText.startsWith(QStringLiteral("Host accounts.korvo.app could not be looked up")))
            << named.errorText.toStdString();
        const HttpResult addressed =
            runTask(HttpClient::instance().getBytes(QUrl(QStringLiteral("https://192.0.2.10/"))));
        EXPECT_EQ(addressed.error, HttpError::Network);
        EXPECT_EQ(addressed.errorText.toStdString(), "No route to host 192.0.2.10 (network unreachable)");
        EXPECT_FALSE(reachabilityTestMapsTls());
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kOfflineChild), QStringLiteral("1"));
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        environment.remove(QString::fromLatin1(proxy));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("--mount"), QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount --bind /dev/null /etc/resolv.conf && exec \"$0\" "
                                "--gtest_filter=HttpClientOffline.HttpsWithNoResolverOrNoRouteFailsWithoutLoadingTls"),
                 QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    if (child.exitCode() != 0 && !output.contains("[ RUN      ]"))
        GTEST_SKIP() << "no private mount and network namespaces here: " << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[       OK ] HttpClientOffline")) << output.toStdString();
}

// HTTPS on loopback with certificates the test makes: a run loads a page
// only from a server whose certificate is valid for its address and signed
// by an authority the run trusts.
#include "CliTestUtil.h"

#include "testlib/TaskKeysText.h"
#include "testlib/TestProxy.h"
#include "testlib/TestUtil.h"

#include <QByteArray>
#include <QProcess>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <thread>

namespace linkvane {
namespace {

using test::RunCli;

/// Runs openssl with Args in Dir; false (with the reason in Error) when it fails.
bool OpenSsl(const std::string& Dir, const QStringList& Args, std::string& Error) {
    QProcess openssl;
    openssl.setWorkingDirectory(QString::fromStdString(Dir));
    openssl.start(QStringLiteral("openssl"), Args);
    // A timeout (60 s) and a non-zero exit both count as failure. errorString adds QProcess's own
    // reason, such as a program that could not start.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        Error = "openssl " + Args.join(QLatin1Char(' ')).toStdString() + ": " +
                openssl.readAllStandardError().toStdString() + openssl.errorString().toStdString();
        return false;
    }
    return true;
}

/// A test authority (ca.pem) and two server certificates it signs:
/// good.pem for 127.0.0.1, other.pem for the name other.example only.
class HttpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The certificates are made once for the whole suite. Failures are kept in s_error, and
        // SetUp fails every test with that reason.
        s_dir = new test::TempDir;
        const std::string dir = s_dir->Path();
        // P-256 keys. -nodes leaves the private keys unencrypted so the server can load them
        // without a passphrase.
        const QStringList ecKey = {
            QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        std::string error;
        // A self-signed authority valid for 2 days. CA:TRUE and keyCertSign let it sign the server
        // certificates.
        bool ok = OpenSsl(
            dir,
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                QStringList{
                    QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                    QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=Test CA"),
                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                    QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign")},
            error);
        for (const char* name : {"good", "other"}) {
            const QString n = QString::fromLatin1(name);
            s_dir->Write(std::string(name) + ".ext",
                         std::string("subjectAltName=") +
                             (n == QLatin1String("good") ? "IP:127.0.0.1" : "DNS:other.example"));
            // ok && stops at the first failure, so error keeps that failure's message.
            ok = ok &&
                 OpenSsl(dir,
                         QStringList{QStringLiteral("req")} + ecKey +
                             QStringList{QStringLiteral("-keyout"), n + QStringLiteral(".key"),
                                         QStringLiteral("-out"), n + QStringLiteral(".csr"),
                                         QStringLiteral("-subj"), QStringLiteral("/CN=") + n},
                         error) &&
                 OpenSsl(dir,
                         {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                          n + QStringLiteral(".csr"), QStringLiteral("-CA"),
                          QStringLiteral("ca.pem"), QStringLiteral("-CAkey"),
                          QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-out"),
                          n + QStringLiteral(".pem"), QStringLiteral("-extfile"),
                          n + QStringLiteral(".ext")},
                         error);
        }
        // Heap-allocated so it outlives each test. TearDownTestSuite frees it.
        s_error = new std::string(error);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        delete s_error;
    }

    void SetUp() override {
        ASSERT_TRUE(s_error->empty()) << *s_error;
        // SSL_CERT_FILE and SSL_CERT_DIR are saved and cleared so the machine's settings do not
        // change which authorities a run trusts. isNull tells an unset variable from an empty one
        // when restoring.
        m_oldCertFile = qgetenv("SSL_CERT_FILE");
        m_oldCertDir = qgetenv("SSL_CERT_DIR");
        qunsetenv("SSL_CERT_FILE");
        qunsetenv("SSL_CERT_DIR");
    }
    void TearDown() override {
        StopServer();
        m_oldCertFile.isNull() ? qunsetenv("SSL_CERT_FILE")
                               : qputenv("SSL_CERT_FILE", m_oldCertFile);
        m_oldCertDir.isNull() ? qunsetenv("SSL_CERT_DIR") : qputenv("SSL_CERT_DIR", m_oldCertDir);
    }

    /// Serves a page with two links over TLS with the certificate Name.
    std::string Serve(const std::string& Name) {
        // Each call replaces any server left from the last call.
        StopServer();
        m_server = std::make_unique<httplib::SSLServer>(s_dir->File(Name + ".pem").c_str(),
                                                        s_dir->File(Name + ".key").c_str());
        m_server->Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<a href=\"http://h/1\">one</a><a href=\"http://h/2\">two</a>",
                            "text/html");
        });
        const int port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // The port listens from the bind on; connections wait for the loop.
        for (int i = 0; i < 500 && !m_server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return "https://127.0.0.1:" + std::to_string(port) + "/page";
    }
    void StopServer() {
        if (m_server) {
            // The server is stopped and its thread joined before reset, because the thread still
            // uses m_server.
            m_server->stop();
            m_thread.join();
            m_server.reset();
        }
    }
    /// Runs a task over Url with the given keys besides.
    test::TCliResult Run(const std::string& Url, std::map<std::string, std::string> Keys) {
        m_dir.Write("list.txt", Url + "\r\n");
        // emplace does not overwrite, so a MaxWaitSeconds from the caller is kept.
        Keys.emplace("MaxWaitSeconds", "20");
        const std::string task = m_dir.Write("t.lvt", test::RunnableTaskText(Keys));
        return RunCli({"run", "--quiet", task});
    }

    static test::TempDir* s_dir;
    static std::string* s_error;
    test::TempDir m_dir;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    QByteArray m_oldCertFile, m_oldCertDir;
};

test::TempDir* HttpsTest::s_dir = nullptr;
std::string* HttpsTest::s_error = nullptr;

TEST_F(HttpsTest, APageLoadsOnlyFromAServerTheRunTrusts) {
    const std::map<std::string, std::string> ca = {{"CAFileName", s_dir->File("ca.pem")}};
    struct Case {
        const char* Why;
        std::string Certificate;
        std::map<std::string, std::string> Keys;
        std::string CertFileVariable;
        bool Loads;
        const char* Reason; ///< part of the reason of "Cannot open URL: reason"
    };
    const Case cases[] = {
        {"the task names the authority", "good", ca, "", true, ""},
        {"SSL_CERT_FILE names it", "good", {}, s_dir->File("ca.pem"), true, ""},
        {"an unknown authority", "good", {}, "", false, "certificate"},
        {"SSL_CERT_FILE replaces the system's",
         "good",
         {},
         s_dir->File("good.pem"),
         false,
         "certificate"},
        {"a certificate for another host", "other", ca, "", false, "host name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        // Every case sets or clears SSL_CERT_FILE, so one case's value never leaks into the next.
        if (c.CertFileVariable.empty()) {
            qunsetenv("SSL_CERT_FILE");
        } else {
            qputenv("SSL_CERT_FILE", QByteArray::fromStdString(c.CertFileVariable));
        }
        const std::string url = Serve(c.Certificate);
        const test::TCliResult r = Run(url, c.Keys);
        // The task's one entry: loaded, or none loaded.
        ASSERT_EQ(r.Status, c.Loads ? 0 : 1) << r.Err;
        if (c.Loads) {
            EXPECT_EQ(r.Out, "Task Finished! Got 2 Records.\n");
            EXPECT_EQ(r.Err, "");
        } else {
            // Never the page: no links, and the TLS reason.
            EXPECT_EQ(r.Out, "Task Finished! Got 0 Records.\n1 entry could not be loaded\n");
            EXPECT_EQ(r.Err.rfind("Cannot open " + url + ": ", 0), 0u) << r.Err;
            EXPECT_NE(r.Err.find(c.Reason), std::string::npos) << r.Err;
        }
    }
}

TEST_F(HttpsTest, ACaFileWithoutACertificateEndsTheRun) {
    m_dir.Write("not-a-ca.pem", "nothing here\n");
    // The task gives a relative name, and the error names it under m_dir, the folder of the task
    // file.
    const test::TCliResult r = Run(Serve("good"), {{"CAFileName", "not-a-ca.pem"}});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("Cannot read the CA file '" + m_dir.File("not-a-ca.pem") + "'"),
              std::string::npos)
        << r.Err;
}

/// Sets an environment variable for the life of the scope (unset: null Value).
class TEnvScope {
public:
    // Saves the current value before setting the new one. The destructor restores it, or unsets
    // the variable if it was unset before.
    TEnvScope(const char* Name, const std::string& Value) : m_name(Name), m_old(qgetenv(Name)) {
        qputenv(Name, QByteArray::fromStdString(Value));
    }
    ~TEnvScope() { m_old.isNull() ? qunsetenv(m_name) : qputenv(m_name, m_old); }

private:
    const char* m_name;
    QByteArray m_old;
};

TEST_F(HttpsTest, HttpsGoesThroughTheProxyOfHttpsProxyUnlessNoProxyNamesTheHost) {
    // The server of other.example: a name only the proxy knows.
    test::TTestProxy proxy;
    // Served with the certificate for other.example, which only the proxy can reach.
    const std::string served = Serve("other");
    const std::string port = served.substr(served.rfind(':') + 1, 5);
    // The URL keeps the served port and /page but swaps the address for other.example.
    const std::string url = "https://other.example:" + served.substr(served.rfind(':') + 1);
    const std::map<std::string, std::string> ca = {{"CAFileName", s_dir->File("ca.pem")}};
    const TEnvScope https("https_proxy", proxy.Url());
    // An empty no_proxy keeps an inherited value from bypassing the proxy.
    const TEnvScope none("no_proxy", "");
    test::TCliResult r = Run(url, ca);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Task Finished! Got 2 Records.\n");
    // The proxy must have seen exactly one CONNECT, for other.example and the port taken between
    // the last ':' and "/page".
    const std::vector<std::string> connect = {
        "CONNECT other.example:" +
        url.substr(url.rfind(':') + 1, url.find("/page") - url.rfind(':') - 1)};
    EXPECT_EQ(proxy.Requests(), connect);

    // Past the proxy the name does not resolve: the page is not loaded.
    for (const char* noProxy : {"other.example", "example.org,other.example", ".example", "*"}) {
        SCOPED_TRACE(noProxy);
        const TEnvScope bypass("no_proxy", noProxy);
        r = Run(url, ca);
        EXPECT_EQ(r.Status, 1) << r.Err;
        EXPECT_EQ(proxy.Requests(), connect);
    }
}

} // namespace
} // namespace linkvane

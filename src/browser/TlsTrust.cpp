// The certificate authorities HTTPS servers are checked against.
#include "browser/TlsTrust.h"

#include "support/Exception.h"

#include <QDir>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cstdlib>
#include <optional>
#include <string>

namespace linkvane {
namespace {

bool AuthoritiesFromEnvironment() {
    const char* certFile = std::getenv("SSL_CERT_FILE");
    const char* certDirs = std::getenv("SSL_CERT_DIR");
    return (certFile && *certFile) || (certDirs && *certDirs);
}

/// The authorities of SSL_CERT_FILE and SSL_CERT_DIR when either is set,
/// otherwise the system's.
QList<QSslCertificate> BaseAuthorities() {
    if (!AuthoritiesFromEnvironment())
        return QSslConfiguration::systemCaCertificates();
    QList<QSslCertificate> authorities;
    if (const char* certFile = std::getenv("SSL_CERT_FILE"); certFile && *certFile) {
        authorities += QSslCertificate::fromPath(QString::fromLocal8Bit(certFile), QSsl::Pem,
                                                 QSslCertificate::PatternSyntax::FixedString);
    }
    if (const char* certDirs = std::getenv("SSL_CERT_DIR"); certDirs && *certDirs) {
        for (const QString& dir :
             QString::fromLocal8Bit(certDirs).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            const QDir folder(dir);
            for (const QString& name : folder.entryList(QDir::Files | QDir::Readable))
                authorities += QSslCertificate::fromPath(
                    folder.filePath(name), QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        }
    }
    return authorities;
}

QList<QSslCertificate> OwnAuthorities(const std::string& CaFile) {
    if (CaFile.empty())
        return {};
    const QList<QSslCertificate> own = QSslCertificate::fromPath(
        QString::fromStdString(CaFile), QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (own.isEmpty())
        throw Exception(FormatMessage("Cannot read the CA file '%s'", {CaFile}));
    return own;
}

/// What the runs of this process asked for, and what is in effect. The
/// system's store holds hundreds of files: it is read at the first HTTPS
/// request, not at a run's start, and once per process.
struct TTrust {
    /// A run asked for authorities that are not in effect yet.
    bool Pending = false;
    QList<QSslCertificate> Own;
    std::optional<QList<QSslCertificate>> Base;
    /// The environment Base was read under.
    std::string BaseFrom;
    /// The process's default as it was before a run changed it.
    std::optional<QSslConfiguration> Original;
    bool Changed = false;
};

TTrust& Trust() {
    static TTrust trust;
    return trust;
}

} // namespace

QList<QSslCertificate> TrustedCaCertificates(const std::string& CaFile) {
    return BaseAuthorities() + OwnAuthorities(CaFile);
}

void ApplyTlsTrust(const std::string& CaFile) {
    TTrust& trust = Trust();
    if (CaFile.empty() && !AuthoritiesFromEnvironment()) {
        // The system's authorities alone: TLS loads them itself at the
        // first HTTPS handshake.
        trust.Pending = false;
        if (trust.Changed) {
            QSslConfiguration::setDefaultConfiguration(*trust.Original);
            trust.Changed = false;
        }
        return;
    }
    // The run's own file is read now: a file that cannot be read stops the
    // run before its first page.
    trust.Own = OwnAuthorities(CaFile);
    trust.Pending = true;
}

void EnsureTlsTrust() {
    TTrust& trust = Trust();
    if (!trust.Pending)
        return;
    trust.Pending = false;
    if (!QSslSocket::supportsSsl())
        return; // no TLS backend: the load fails with the backend's reason
    if (!trust.Original)
        trust.Original = QSslConfiguration::defaultConfiguration();
    std::string from;
    for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR"}) {
        const char* value = std::getenv(name);
        from += std::string(value ? value : "") + '\n';
    }
    if (!trust.Base || trust.BaseFrom != from) {
        trust.Base = BaseAuthorities();
        trust.BaseFrom = from;
    }
    QSslConfiguration configuration = *trust.Original;
    configuration.setCaCertificates(*trust.Base + trust.Own);
    QSslConfiguration::setDefaultConfiguration(configuration);
    trust.Changed = true;
}

} // namespace linkvane

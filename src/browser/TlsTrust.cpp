// The certificate authorities HTTPS servers are checked against.
#include "browser/TlsTrust.h"

#include "support/Exception.h"

#include <QDir>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cstdlib>

namespace linkvane {

QList<QSslCertificate> TrustedCaCertificates(const std::string& CaFile) {
    QList<QSslCertificate> authorities;
    const char* certFile = std::getenv("SSL_CERT_FILE");
    const char* certDirs = std::getenv("SSL_CERT_DIR");
    const bool fromEnvironment = (certFile && *certFile) || (certDirs && *certDirs);
    if (!fromEnvironment) {
        authorities = QSslConfiguration::systemCaCertificates();
    }
    if (certFile && *certFile) {
        authorities += QSslCertificate::fromPath(QString::fromLocal8Bit(certFile), QSsl::Pem,
                                                 QSslCertificate::PatternSyntax::FixedString);
    }
    if (certDirs && *certDirs) {
        for (const QString& dir :
             QString::fromLocal8Bit(certDirs).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            const QDir folder(dir);
            for (const QString& name : folder.entryList(QDir::Files | QDir::Readable))
                authorities += QSslCertificate::fromPath(
                    folder.filePath(name), QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        }
    }
    if (!CaFile.empty()) {
        const QList<QSslCertificate> own = QSslCertificate::fromPath(
            QString::fromStdString(CaFile), QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (own.isEmpty())
            throw Exception(FormatMessage("Cannot read the CA file '%s'", {CaFile}));
        authorities += own;
    }
    return authorities;
}

void ApplyTlsTrust(const std::string& CaFile) {
    if (!QSslSocket::supportsSsl()) {
        return; // no TLS backend: an HTTPS load fails with the backend's reason
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(TrustedCaCertificates(CaFile));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

} // namespace linkvane

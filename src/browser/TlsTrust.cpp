// The certificate authorities HTTPS servers are checked against.
#include "browser/TlsTrust.h"

#include "support/Exception.h"

#include <QDir>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cstdlib>
#include <utility>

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
    // The process's default as it was before a run changed it.
    static const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    static bool changed = false;
    const char* certFile = std::getenv("SSL_CERT_FILE");
    const char* certDirs = std::getenv("SSL_CERT_DIR");
    if (CaFile.empty() && !(certFile && *certFile) && !(certDirs && *certDirs)) {
        // The system's authorities alone: TLS loads them itself at the
        // first HTTPS handshake, so a run that makes none pays nothing.
        if (std::exchange(changed, false)) {
            QSslConfiguration::setDefaultConfiguration(original);
        }
        return;
    }
    QSslConfiguration configuration = original;
    configuration.setCaCertificates(TrustedCaCertificates(CaFile));
    QSslConfiguration::setDefaultConfiguration(configuration);
    changed = true;
}

} // namespace linkvane

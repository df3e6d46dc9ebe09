// The certificate authorities HTTPS servers are checked against.
#pragma once

#include <QList>
#include <QSslCertificate>

#include <string>

namespace linkvane {

/// The certificate authorities that HTTPS servers are checked against:
/// those of SSL_CERT_FILE (a file of PEM certificates) and SSL_CERT_DIR (a
/// ":"-separated list of folders of them) when either is set, as OpenSSL
/// reads them, otherwise the system's; then those of CaFile (a PEM file; a
/// relative name is taken as it is) when it is not empty. Raises
/// "Cannot read the CA file '%s'" when CaFile holds no certificate.
QList<QSslCertificate> TrustedCaCertificates(const std::string& CaFile);

/// Makes TrustedCaCertificates(CaFile) the authorities of every HTTPS
/// request the static engine starts from now on (the process's default TLS
/// configuration). CaFile is read at once (and raises as above); the rest
/// is read by EnsureTlsTrust, before the first HTTPS request.
void ApplyTlsTrust(const std::string& CaFile);

/// Puts the authorities ApplyTlsTrust asked for in effect, if not yet done;
/// called before each HTTPS request.
void EnsureTlsTrust();

} // namespace linkvane

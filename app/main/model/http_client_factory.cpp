/*
 * Builds one TLS configuration on a worker and gives its future to the clients it makes. The first
 * request for the configuration starts the work, and later ones share that future, so creating a
 * client does not wait; only sharedSecurityContext() blocks.
 */
#include "main/model/http_client_factory.h"

#include <QFile>
#include <QSslCertificate>
#include <QtConcurrent/QtConcurrentRun>

#include "core/path_join.h"
#include "util/model/behind_ui_pool.h"

namespace orvelle {

QSslConfiguration buildSecurityContext(const QString& certificateFile) {
    QSslConfiguration context = QSslConfiguration::defaultConfiguration();
    // Set the whole list explicitly: system roots first, then the bundled root. Relying on
    // on-demand loading of the system store alongside an added root is backend-dependent.
    QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
    QFile file(certificateFile);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QSslCertificate& certificate : QSslCertificate::fromData(file.readAll(), QSsl::Pem)) {
            // Skips a root that the system list already has, so the list holds no second copy from
            // this file.
            if (!certificate.isNull() && !roots.contains(certificate)) {
                roots.append(certificate);
            }
        }
    }
    context.setCaCertificates(roots);
    return context;
}

QString rootCertificateAsset(const QString& dataFolder) {
    return joinPath(dataFolder, QStringLiteral("assets/certs/isrg_root_x1.pem"));
}

HttpClientFactory::HttpClientFactory(QString certificateFile) : certificateFile_(std::move(certificateFile)) {}

QFuture<QSslConfiguration> HttpClientFactory::securityContextBeingBuilt() {
    if (!securityContext_) {
        // The worker gets its own copy of the file name and never touches the factory's members.
        securityContext_ = QtConcurrent::run(&behindUiPool(), [file = certificateFile_] {
            niceThisThread();
            return buildSecurityContext(file);
        });
        // Counts builds started, on the calling thread, so it needs no lock.
        ++securityContextBuilds_;
    }
    return *securityContext_;
}

QSslConfiguration HttpClientFactory::sharedSecurityContext() {
    QFuture<QSslConfiguration> context = securityContextBeingBuilt();
    context.waitForFinished();
    return context.result();
}

std::unique_ptr<HttpClient> HttpClientFactory::createHttpClient(
    std::optional<std::chrono::milliseconds> connectionTimeout) {
    // The future is passed on unfinished; the client queues its requests until it is ready.
    return std::make_unique<HttpClient>(securityContextBeingBuilt(), connectionTimeout);
}

}  // namespace orvelle

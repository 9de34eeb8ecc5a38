#pragma once

#include <QFuture>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include "main/model/http_client.h"

namespace orvelle {

// The system's trusted roots plus the certificates of the PEM file `certificateFile`. Never
// fails: a missing, unreadable or invalid file leaves the system roots alone.
QSslConfiguration buildSecurityContext(const QString& certificateFile);

// The root certificate file among the application's assets, given the data/ folder beside the
// program.
QString rootCertificateAsset(const QString& dataFolder);

// Makes the web-service clients. The program creates one at start-up and hands it to every
// model that talks to the web service; its security context is built when the first client is
// made, on a worker (reading the system's trusted roots takes a third of a second on a small
// machine, and the first client is made while the studio builds its first frame) that runs below
// the UI thread and the project's reading (no request goes out before the first frame, and on a
// machine of one core they would share it), from one read of the certificate file, and shared by
// every client it makes. UI thread only.
class HttpClientFactory {
public:
    explicit HttpClientFactory(QString certificateFile);

    HttpClientFactory(const HttpClientFactory&) = delete;
    HttpClientFactory& operator=(const HttpClientFactory&) = delete;

    // The shared context, waited for when it is still being built.
    QSslConfiguration sharedSecurityContext();

    // A new client with the shared security context; without `connectionTimeout` connecting is
    // limited only by the operating system. The caller owns it and closes it when done.
    std::unique_ptr<HttpClient> createHttpClient(
        std::optional<std::chrono::milliseconds> connectionTimeout = std::nullopt);

    // How often the certificate file was read (once at most).
    int securityContextBuilds() const { return securityContextBuilds_; }

private:
    QFuture<QSslConfiguration> securityContextBeingBuilt();

    QString certificateFile_;
    std::optional<QFuture<QSslConfiguration>> securityContext_;
    int securityContextBuilds_ = 0;
};

}  // namespace orvelle

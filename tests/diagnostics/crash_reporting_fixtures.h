#pragma once

// What the crash-reporting tests share: a reporting folder, the program's side of
// "orvelle/diagnostics" played by the test, and a real crash-report service on 127.0.0.1 reached
// through the crash-report address setting.

#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_text.h"
#include "diagnostics/model/crash_reporting.h"
#include "support/event_loop.h"
#include "support/scripted_native_channel.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"

namespace orvelle::testing {

struct ReportingRig {
    explicit ReportingRig(CrashReportingOptions options = {}) {
        environment.set("ORVELLE_CRASH_REPORT_URL",
                        QStringLiteral("http://c1d3e8f0a2b4c6d8e0f1a3b5c7d9e2f4@127.0.0.1:%1/4508123456789012")
                            .arg(server.port()));
        options.reportingFolder = folder.path();
        options.messenger = &channels.messenger;
        // A report queued while a pass runs goes with the next one; tests need not wait 30 s.
        options.transport.uploadPeriod = std::chrono::milliseconds(50);
        reporting = std::make_unique<CrashReporting>(std::move(options));
    }

    QString path(const QString& name) const { return folder.file(name); }

    // The events the service received, in order (each request's payload after its two header lines).
    std::vector<Json> receivedEvents() const {
        std::vector<Json> events;
        for (const auto& request : server.requests()) {
            std::size_t start = request.body.find('\n');
            start = request.body.find('\n', start + 1);
            events.push_back(parseJsonText(request.body.substr(start + 1)));
        }
        return events;
    }

    // True once no capture waits, nothing is queued and no pass runs: every report made so far
    // has reached the service or been dropped.
    bool settled() const {
        const DurableDiagnosticTransport* transport = reporting->transport();
        return !transport || (!transport->isUploading() && transport->queue().pendingFiles().isEmpty() &&
                              capturesSettled());
    }
    bool capturesSettled() const { return reporting->client().capturesInFlight() == 0; }

    ScopedEnvironment environment;
    TestHttpServer server;
    TempFolder folder;
    TestMessenger channels;
    ScriptedNativeChannel native{channels.messenger, "orvelle/diagnostics"};
    std::unique_ptr<CrashReporting> reporting;
};

inline void writeTextFile(const QString& path, const std::string& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
}

}  // namespace orvelle::testing

#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "updates/model/installer_handoff.h"
#include "updates/model/update_feature_gate.h"
#include "updates/model/update_http.h"
#include "updates/model/update_status_snapshot.h"

template <typename T>
class QPromise;

namespace orvelle {

class CrashReporting;
class DesktopAnalytics;

// Settings of one UpdateState; the defaults are the product's.
struct UpdateStateOptions {
    DesktopAnalytics* analytics = nullptr;
    CrashReporting* crashReporting = nullptr;
    // The web-service base address, read again at every start; empty: no check can reach it.
    std::function<QString()> apiBaseUrl;
    QString stateFile;      // empty: "update_state.json" in the application-data folder
    QString updatesFolder;  // empty: "updates" in the application-data folder
    QString packageVersion;  // empty: the build's version
    std::chrono::milliseconds checkPeriod{std::chrono::hours(6)};
    InstallerHandoffServices handoff;
    // Shows a local folder to the user (the fallback when the installer cannot be started);
    // answers false when nothing could show it. Empty: nothing can.
    std::function<bool(const QUrl&)> openUrl;
    // Ends the application with the code after a hand-off; empty: the event loop's normal end,
    // so the session's records are written as after any quit.
    std::function<void(int exitCode)> exitCallback;
};

// The running version, the update service's last answer and the installation of a newer
// release. Created once for the studio; start() loads the seen release notes, removes old
// installers, checks once and then every six hours. A failed check keeps the last good status,
// so the gates and the card keep what was last known. Notifies (changed) after every change,
// also after each downloaded piece. UI thread.
class UpdateState : public QObject, public UpdateFeatureGates {
    Q_OBJECT

public:
    static constexpr qint64 kMaxInstallerBytes = qint64(1) << 30;

    UpdateState(UpdateHttp& http, UpdateStateOptions options = {}, QObject* parent = nullptr);
    ~UpdateState() override;

    // Defaults again (base address, channel), the state file, the running version, pruning of
    // old installers (the newest kept), one check, then the periodic check.
    QFuture<void> start();
    // One status check; returns at once while one runs.
    QFuture<void> checkNow();
    // The last status's gate of `feature`; open without a status or a gate.
    UpdateFeatureGate featureGate(UpdateFeature feature) const override;
    // Downloads, verifies and hands over the offered installer. True when the installer took
    // over (the application is ending) or the updates folder was shown for a manual install;
    // false with errorMessage set, or without when an installation already runs.
    QFuture<bool> installUpdate() override;
    std::optional<UpdateStatusSummary> lastStatus() const override;
    std::optional<QString> lastSeenWhatsNewVersion() const override { return lastSeenWhatsNewVersion_; }
    // Remembers the running version's notes as seen, in the state file.
    void markWhatsNewSeen() override;
    using UpdateFeatureGates::shouldShowWhatsNew;
    bool shouldShowWhatsNew() const { return shouldShowWhatsNew(currentVersion_); }
    // Stops the periodic check and drops the listeners.
    void dispose();

    // Three numbers from "1.02.3", "1.4.2+57" or "2.0.0-beta" ("1.2.3", "1.4.2", "2.0.0"); none for
    // anything else.
    static std::optional<QString> normalizeVersion(const QString& text);
    // The analytics class of a failure text: "network", "checksum", "missing_payload",
    // "request_failed" or "unknown".
    static QString classifyError(const QString& text);

    const QString& currentVersion() const { return currentVersion_; }
    const QString& channel() const { return channel_; }
    const QString& apiBaseUrl() const { return apiBaseUrl_; }
    bool isChecking() const { return isChecking_; }
    bool isInstalling() const override { return isInstalling_; }
    QMetaObject::Connection whenChanged(QObject* context, std::function<void()> handler) override {
        return connect(this, &UpdateState::changed, context, std::move(handler));
    }
    std::optional<double> downloadProgress() const { return downloadProgress_; }
    const std::optional<QString>& installStatus() const { return installStatus_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const std::optional<UpdateStatusSnapshot>& status() const { return status_; }
    const std::optional<QString>& dismissedVersion() const { return dismissedVersion_; }
    bool isCheckTimerActive() const { return checkTimer_.isActive(); }
    const QString& stateFile() const { return stateFile_; }
    const QString& updatesFolder() const { return updatesFolder_; }

signals:
    void changed();

private:
    void loadState();
    void writeState();
    void loadCurrentVersion();
    void finishCheck(QFuture<UpdateHttpAnswer> answer, const QString& sentVersion);
    QFuture<QString> downloadInstaller(const UpdateInstallerInfo& installer);
    void handOff(const UpdateStatusSnapshot& status, const QString& installerPath,
                 const std::shared_ptr<QPromise<bool>>& done);
    void fallBackToManual(const UpdateStatusSnapshot& status, const QString& installerPath, std::exception_ptr error,
                          const std::shared_ptr<QPromise<bool>>& done);
    void failInstall(std::exception_ptr error, const std::shared_ptr<QPromise<bool>>& done);
    void openInstaller(const QString& installerPath);
    void track(const char* event, const Json& properties);
    Json releaseProperties(const UpdateStatusSnapshot& status) const;
    void report(std::exception_ptr error);
    void notify() { emit changed(); }

    UpdateHttp& http_;
    UpdateStateOptions options_;
    InstallerHandoff handoff_;
    QString stateFile_;
    QString updatesFolder_;

    QString currentVersion_ = QStringLiteral("0.0.0");
    QString channel_ = QStringLiteral("prod");
    QString apiBaseUrl_;
    bool isChecking_ = false;
    bool isInstalling_ = false;
    std::optional<double> downloadProgress_;
    std::optional<QString> installStatus_;
    std::optional<QString> errorMessage_;
    std::optional<UpdateStatusSnapshot> status_;
    std::optional<QString> dismissedVersion_;
    std::optional<QString> lastSeenWhatsNewVersion_;
    QTimer checkTimer_;
    std::optional<QFuture<void>> runningCheck_;
    QObject context_;  // continuations end with it
};

// The user text of a failed status check.
QString updateErrorMessage(const std::exception_ptr& error);

}  // namespace orvelle

#pragma once

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/model/encoder_plans.h"
#include "export/model/export_context.h"
#include "updates/model/update_feature_gate.h"

// What the export benchmarks share: the real ffmpeg, the event loop run until a future ends, an
// export screen that always answers, and the user folders kept inside the benchmark's own folder.

namespace orvelle::bench {

// Runs the real ffmpeg quietly with `arguments`; throws when it fails.
inline void runFfmpeg(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                      arguments);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error("ffmpeg failed");
    }
}

// Runs the event loop until `future` ends: woken by its end, not by polling, so the export's own
// continuations run as soon as they can, as they would in the application.
template <typename T>
void wait(const QFuture<T>& future) {
    if (future.isFinished()) {
        return;
    }
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) {
        loop.exec();
    }
}

// The export's software encoder arguments (libx264 and its rates) at that size, for a plain run.
inline QStringList exportSoftwareVideoArguments(int64_t height, int64_t width) {
    const std::vector<CompositeCodecPlan> plans = buildCodecPlans({}, 30, height, width);
    QStringList arguments;
    for (const std::string& argument : plans.back().videoArgs) {
        arguments << QString::fromStdString(argument);
    }
    return arguments;
}

// Every feature open, nothing to install.
class OpenUpdates : public UpdateFeatureGates {
public:
    UpdateFeatureGate featureGate(UpdateFeature feature) const override { return {.feature = feature}; }
    QFuture<bool> installUpdate() override { return QtFuture::makeReadyFuture(false); }
};

// The export screen: always mounted, silent, choosing `folder`, relinking nothing.
class BenchContext : public ExportContext {
public:
    BenchContext(ExportModels models, QString folder) : models_(models), folder_(std::move(folder)) {}
    bool isMounted() const override { return true; }
    ExportModels models() const override { return models_; }
    void showSnackBar(const QString&, std::optional<ExportSnackBarAction>) override {}
    QFuture<std::optional<QString>> chooseFolder(const QString&) override {
        return QtFuture::makeReadyFuture(std::optional<QString>(folder_));
    }
    QFuture<Project::Ptr> showRelinkDialog(Project::Ptr, std::set<std::string>) override {
        return QtFuture::makeReadyFuture(Project::Ptr());
    }

private:
    ExportModels models_;
    QString folder_;
};

// The user's folders inside `folder`, and a web service that answers nothing.
inline void useBenchUserFolders(const QTemporaryDir& folder) {
    qputenv("HOME", folder.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_STATE_HOME", folder.filePath(QStringLiteral("state")).toUtf8());
    qputenv("APPDATA", folder.filePath(QStringLiteral("data")).toUtf8());
    qputenv("LOCALAPPDATA", folder.filePath(QStringLiteral("state")).toUtf8());
    qputenv("ORVELLE_API_BASE_URL", "http://127.0.0.1:9");
}

}  // namespace orvelle::bench

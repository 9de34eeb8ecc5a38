#pragma once

#include <gtest/gtest.h>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analytics/model/desktop_analytics.h"
#include "export/model/export_context.h"
#include "export/model/overlay_export_controller.h"
#include "main/model/http_client_factory.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "updates/model/update_feature_gate.h"
#include "util/model/subprocess_registry.h"

namespace orvelle::testing {

// The update service with one scripted gate for every feature (open unless a test closes it),
// counting the installs asked of it; `notify` tells its listeners as the real service does.
class FakeUpdates : public UpdateFeatureGates {
public:
    bool isInstalling() const override { return installing; }
    QMetaObject::Connection whenChanged(QObject* context, std::function<void()> handler) override {
        listeners_.emplace_back(context, std::move(handler));
        return {};
    }
    void notify() {
        for (const auto& [context, handler] : listeners_) {
            if (context) {
                handler();
            }
        }
    }

    UpdateFeatureGate featureGate(UpdateFeature feature) const override {
        UpdateFeatureGate answer = gate;
        answer.feature = feature;
        return answer;
    }
    QFuture<bool> installUpdate() override {
        ++installs;
        return QtFuture::makeReadyFuture(false);
    }

    UpdateFeatureGate gate;
    bool installing = false;
    int installs = 0;

private:
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> listeners_;
};

// The export panel: always mounted, answers the folder chooser with one folder.
class PanelContext : public ExportContext {
public:
    PanelContext(ExportModels models, QString folder) : models_(models), folder_(std::move(folder)) {}

    bool isMounted() const override { return true; }
    ExportModels models() const override { return models_; }
    void showSnackBar(const QString& message, std::optional<ExportSnackBarAction>) override { snackBars << message; }
    QFuture<std::optional<QString>> chooseFolder(const QString&) override {
        if (whileChoosing) {
            whileChoosing();
        }
        return QtFuture::makeReadyFuture(std::optional<QString>(folder_));
    }
    QFuture<Project::Ptr> showRelinkDialog(Project::Ptr, std::set<std::string>) override {
        return QtFuture::makeReadyFuture(Project::Ptr());
    }

    QStringList snackBars;
    // What the user does while the folder chooser is open.
    std::function<void()> whileChoosing;

private:
    ExportModels models_;
    QString folder_;
};

// A studio state over initialised analytics that send nowhere: what the export code reports its
// status and events to.
class ExportStudioTest : public ::testing::Test {
protected:
    ExportStudioTest() {
        using namespace std::chrono_literals;
        environment_.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
        DesktopAnalyticsOptions options;
        options.flushDelay = 60s;
        analytics_ = std::make_unique<DesktopAnalytics>(clients_, options);
        const QFuture<void> done = analytics_->initialize();
        EXPECT_TRUE(waitUntil([&] { return done.isFinished(); }));
        studio_ = std::make_unique<StudioState>(*analytics_);
    }

    // The properties of every queued usage event called `name`, oldest first.
    std::vector<Json> eventsNamed(const std::string& name) const {
        std::vector<Json> found;
        for (const Json& event : analytics_->queuedEvents()) {
            if (event.value("event", std::string()) == name) {
                found.push_back(event["properties"]);
            }
        }
        return found;
    }

    std::optional<Json> lastEvent(const std::string& name) const {
        const std::vector<Json> found = eventsNamed(name);
        return found.empty() ? std::nullopt : std::optional<Json>(found.back());
    }

    ScopedUserFolders folders_;
    ScopedEnvironment environment_;
    HttpClientFactory clients_{QString()};
    std::unique_ptr<DesktopAnalytics> analytics_;
    std::unique_ptr<StudioState> studio_;
};

// A controller over an empty project whose export panel picks `destination_`, with the export's
// temporary files sent to `temporary_`, where a test can count them. `statusTexts_` lists the
// export status texts as they changed.
class ExportPanelTest : public ExportStudioTest {
protected:
    ExportPanelTest() {
        environment_.set("TMPDIR", temporary_.path());
        project_ = std::make_unique<ProjectState>(nullptr);
        controller_ = std::make_unique<OverlayExportController>(*analytics_, crash_, registry_);
        context_ =
            std::make_shared<PanelContext>(ExportModels{*studio_, *project_, nullptr, updates_}, destination_.path());
        EXPECT_TRUE(waitUntil([&] { return !controller_->probingEncoders(); }, 15000));
        QObject::connect(studio_.get(), &StudioState::changed, [this] {
            if (statusTexts_.isEmpty() || statusTexts_.back() != studio_->exportStatus()) {
                statusTexts_ << studio_->exportStatus();
            }
        });
    }

    TempFolder media_;
    TempFolder destination_;
    TempFolder temporary_;
    RecordingCrashReporting crash_;
    SubprocessRegistry registry_{crash_};
    FakeUpdates updates_;
    std::unique_ptr<ProjectState> project_;
    std::unique_ptr<OverlayExportController> controller_;
    std::shared_ptr<PanelContext> context_;
    QStringList statusTexts_;
};

}  // namespace orvelle::testing

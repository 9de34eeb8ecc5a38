#include "main/view/orvelle_desktop_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QTest>

#include <stdexcept>

#include "account/model/billing_session_store.h"
#include "account/model/billing_state.h"
#include "ai/model/ai_audio_state.h"
#include "ai/model/ai_text_state.h"
#include "audio/model/null_audio_recorder.h"
#include "audio/model/recording_controller.h"
#include "analytics/model/desktop_analytics.h"
#include "diagnostics/model/crash_reporting.h"
#include "editors/model/overlay_preview_drop_hover.h"
#include "editors/view/aviation_settings_card.h"
#include "editors/view/dirtbike_settings_card.h"
#include "editors/view/four_by_four_settings_card.h"
#include "editors/view/insta360_reframe_panel.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/overlay_panel.h"
#include "editors/view/overlay_settings_right_panel.h"
#include "theme/view/panel_header.h"
#include "editors/view/panel_message.h"
#include "editors/view/selected_overlay_settings.h"
#include "editors/view/snow_settings_card.h"
#include "export/model/overlay_export_controller.h"
#include "export/view/export_right_panel.h"
#include "export/view/export_panel_context.h"
#include "main/model/http_client_factory.h"
#include "main/model/shared_model_rows.h"
#include "main/model/web_service_map_tile_http.h"
#include "map/model/map_cache_registry.h"
#include "project/model/project_library_state.h"
#include "state/model/app_menu_state.h"
#include "updates/model/update_state.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/manual_recording_clock.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"
#include "telemetry/model/telemetry_state.h"
#include "timeline/model/overlay_timeline_drag_payload.h"
#include "util/model/cache_maintenance.h"
#include "util/model/subprocess_registry.h"
#include "workspace/view/overlay_card_layer.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_overlay_card.h"
#include "workspace/view/video_workspace.h"
#include "workspace/model/video_workspace_state.h"

namespace orvelle {
namespace {

using namespace std::chrono_literals;

// A model that records its own end in a shared log.
class LoggedModel : public QObject {
public:
    // The log is kept by reference and written to from the destructor, so it has to outlive the
    // model. The test below declares its log before the registry for that reason: locals are
    // destroyed in reverse order.
    LoggedModel(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    ~LoggedModel() override { log_.push_back("destroyed " + name_); }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// Rows follow the order of the enum, not the order of creation. Here studio comes before telemetry
// and telemetry before project, so disposal runs project, telemetry, studio although studio was
// created last. A creator may look up rows above its own; looking up a lower one throws.
TEST(SharedModelRegistry, CreatesOnFirstLookupAboveOnlyAndDisposesLastRowFirst) {
    std::vector<std::string> log;
    QObject analytics;
    SharedModelRegistry models;
    // A provided object stays with its provider. This one lives on the stack, so the registry must
    // forget it on disposal and not delete it.
    models.provide(SharedModel::desktopAnalytics, &analytics);
    // The name is logged on entry, before the creator looks up what it depends on. The log
    // therefore shows when creators start, while creationOrder() shows when models are finished.
    const auto logged = [&log](const char* name) {
        return [&log, name](SharedModelRegistry& registry) {
            log.push_back(std::string("create ") + name);
            if (std::string(name) == "project") {
                registry.lookup(SharedModel::telemetryState);
            }
            return std::make_unique<LoggedModel>(log, name);
        };
    };
    // Runs on the model just before it is destroyed, so each "dispose" entry must come directly
    // before the "destroyed" entry of the same name.
    const auto disposer = [&log](const char* name) {
        return [&log, name](QObject&) { log.push_back(std::string("dispose ") + name); };
    };
    models.setCreator(SharedModel::studioState, logged("studio"), disposer("studio"));
    models.setCreator(SharedModel::telemetryState, logged("telemetry"), disposer("telemetry"));
    // No disposer is given here, so this row leaves a single "destroyed project" entry at the end.
    models.setCreator(SharedModel::projectState, logged("project"));
    // A creator that reaches below its own row is a wiring fault.
    models.setCreator(SharedModel::aiTextState, [](SharedModelRegistry& registry) {
        registry.lookup(SharedModel::projectState);
        return std::make_unique<QObject>();
    });

    EXPECT_TRUE(log.empty()) << "nothing is created before it is looked up";
    EXPECT_EQ(models.lookup(SharedModel::desktopAnalytics), &analytics);
    EXPECT_EQ(models.lookup(SharedModel::billingState), nullptr) << "a row without a creator gives none";
    QObject* project = models.lookup(SharedModel::projectState);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(models.lookup(SharedModel::projectState), project) << "created once";
    // The failed creation leaves no trace: the row is absent from the creation order checked
    // below, and the project created earlier is not made again.
    EXPECT_THROW(models.lookup(SharedModel::aiTextState), std::logic_error);
    models.lookup(SharedModel::studioState);
    // Project starts first, and its creator then asks for telemetry, which gives project,
    // telemetry, studio. Telemetry is finished while project is still being made, so the creation
    // order below begins with telemetry instead.
    EXPECT_EQ(log, (std::vector<std::string>{"create project", "create telemetry", "create studio"}));
    EXPECT_EQ(models.creationOrder(), (std::vector<SharedModel>{SharedModel::telemetryState, SharedModel::projectState,
                                                                SharedModel::studioState}));

    log.clear();
    models.disposeAll();
    EXPECT_EQ(log, (std::vector<std::string>{"destroyed project", "dispose telemetry", "destroyed telemetry",
                                             "dispose studio", "destroyed studio"}));
    // Studio still has a creator, yet a lookup after disposal gives null and does not build the
    // model again. Without this, a late reader could revive a model during shutdown.
    EXPECT_EQ(models.lookup(SharedModel::studioState), nullptr);
    EXPECT_EQ(models.lookup(SharedModel::desktopAnalytics), nullptr);
}

// Owns everything the root is built on. Tests hold the root in a local variable, so it goes before
// these members do, and a test can reset it early and then inspect what it left in analytics_,
// registry_ or menu_.
class OrvelleDesktopAppTest : public ::testing::Test {
protected:
    OrvelleDesktopAppTest() {
        // Nothing listens there: events stay queued for the test to read.
        environment_.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
        // The long flush delay keeps events in the queue for the length of a test; eventsNamed()
        // depends on that, as it sees queued events and nothing already sent.
        DesktopAnalyticsOptions options;
        options.flushDelay = 60s;
        analytics_ = std::make_unique<DesktopAnalytics>(clients_, options);
        const QFuture<void> done = analytics_->initialize();
        // Initialization is asynchronous and has to finish before a test reports events. EXPECT is
        // used since Google Test's ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(testing::waitUntil([&] { return done.isFinished(); }));
    }

    // Hands out a root that works on the fixture's own objects. With default options no workspace
    // is built and no map tile session is set, so tests that need either one pass their own
    // options or services.
    std::unique_ptr<OrvelleDesktopApp> makeApp(OrvelleDesktopApp::Options options = {}) {
        return std::make_unique<OrvelleDesktopApp>(
            StudioServices{clients_, crash_, registry_, cacheMaintenance_, mapCache_, QString()}, *analytics_, menu_,
            std::move(options));
    }

    // The studio with its video workspace, shown at a desktop size.
    std::unique_ptr<OrvelleDesktopApp> makeShownStudio() {
        OrvelleDesktopApp::Options options;
        // Without this flag the root has no workspace, and the preview tests would have nothing to
        // look at.
        options.buildWorkspace = true;
        auto app = makeApp(std::move(options));
        app->resize(1280, 800);
        app->show();
        return app;
    }

    // Copies the matching events, so the result stays valid when the queue changes later. An event
    // without an "event" entry is read as having an empty name instead of failing the lookup.
    std::vector<Json> eventsNamed(const std::string& name) const {
        std::vector<Json> found;
        for (const Json& event : analytics_->queuedEvents()) {
            if (event.value("event", std::string()) == name) {
                found.push_back(event);
            }
        }
        return found;
    }

    // Declaration order is construction order. The folders and the environment come first, so they
    // are in place before the services are built and are undone after those are gone.
    testing::ScopedUserFolders folders_;
    testing::ScopedEnvironment environment_;
    HttpClientFactory clients_{QString()};
    CrashReporting crash_;
    // Built on crash_, which must stay declared above it.
    SubprocessRegistry registry_{crash_};
    CacheMaintenance cacheMaintenance_;
    MapCacheRegistry mapCache_;
    AppMenuState menu_;
    // Created in the constructor body, once the service address is set. As the last member it is
    // destroyed first, while clients_, which it was built with, still exists.
    std::unique_ptr<DesktopAnalytics> analytics_;
};

// findExisting() reports a model without creating it, while find() creates it when needed. Each
// check that a model is absent must therefore stand before the first find() that could bring it
// into being.
TEST_F(OrvelleDesktopAppTest, ModelsAppearWhenFirstReadAndTheProjectGetsTheTelemetryModel) {
    auto app = makeApp();
    auto& models = app->models();
    EXPECT_NE(models.findExisting<StudioState>(), nullptr) << "the shell reads the studio state at once";
    EXPECT_EQ(models.findExisting<TelemetryState>(), nullptr);
    EXPECT_EQ(models.findExisting<ProjectLibraryState>(), nullptr);
    EXPECT_EQ(models.find<AppMenuState>(), &menu_);
    EXPECT_EQ(models.find<DesktopAnalytics>(), analytics_.get());
    EXPECT_NE(models.findExisting<BillingState>(), nullptr) << "the sign-in exists from the start";
    // The update check starts with the studio (here against a closed port, so it fails) and
    // every gate stays open while nothing is known.
    auto* updates = models.findExisting<UpdateState>();
    ASSERT_NE(updates, nullptr);
    // The timer becoming active is taken as the sign that the first check has ended. Reading the
    // status or the error before that would race with the request.
    ASSERT_TRUE(testing::waitUntil([&] { return updates->isCheckTimerActive(); }));
    // A failed check leaves an error and no status, and a missing status must not block a feature:
    // a user who is offline can still export.
    EXPECT_FALSE(updates->status());
    EXPECT_TRUE(updates->errorMessage());
    EXPECT_FALSE(updates->featureGate(UpdateFeature::exportComposite).blocked);
    EXPECT_EQ(models.creationOrder().at(2), SharedModel::updateState) << "after the studio state and the sign-in";
    // The AI music state is built on the sign-in, and signed out it holds nothing.
    auto* aiAudio = models.find<AiAudioState>();
    ASSERT_NE(aiAudio, nullptr);
    EXPECT_TRUE(aiAudio->media().empty());
    // Without the AI service and a sign-in nothing can be generated, but the text panel has its state.
    auto* aiText = models.find<AiTextState>();
    ASSERT_NE(aiText, nullptr);
    EXPECT_FALSE(aiText->signedIn());
    EXPECT_FALSE(aiText->canGenerate());

    EXPECT_EQ(models.findExisting<OverlayExportController>(), nullptr);
    EXPECT_NE(models.find<OverlayExportController>(), nullptr) << "the export row has its controller";
    EXPECT_EQ(models.findExisting<RecordingController>(), nullptr)
        << "made with the workspace, which is not built here";
    EXPECT_NE(models.find<RecordingController>(), nullptr) << "the recording row has its controller";

    auto* project = models.find<ProjectState>();
    ASSERT_NE(project, nullptr);
    auto* telemetry = models.findExisting<TelemetryState>();
    ASSERT_NE(telemetry, nullptr) << "creating the project state creates the telemetry model first";
    // The project being last shows that none of the lookups above created it, and that the
    // telemetry model was finished before it.
    EXPECT_EQ(models.creationOrder().back(), SharedModel::projectState);

    // A new project resets the telemetry model it was given.
    int telemetryNotices = 0;
    QObject::connect(telemetry, &TelemetryState::changed, [&] { ++telemetryNotices; });
    project->resetToNewProject();
    // One reset gives one notice. Zero would mean the project holds a different telemetry model or
    // none.
    EXPECT_EQ(telemetryNotices, 1);

    app.reset();
    // Had the root become the menu's parent, Qt would have deleted the menu along with it, and the
    // fixture would then destroy the same object a second time.
    EXPECT_EQ(menu_.parent(), nullptr) << "the entry's models are left alone";
}

// The studio's "overlay" right panel shows the gauge card of the clip selected on the timeline.
TEST_F(OrvelleDesktopAppTest, TheOverlayPanelShowsTheSelectedGaugesCard) {
    auto app = makeApp();
    app->resize(1400, 900);
    app->show();
    auto* project = app->models().find<ProjectState>();
    auto* studio = app->models().find<StudioState>();
    ASSERT_NE(project, nullptr);
    ASSERT_NE(studio, nullptr);
    // Chooses the expected card class by the start of the id: "snowDescentRate" needs the snow
    // card, "dirtbikeEndurance" the dirtbike card, and an id with no listed prefix, such as
    // "fighterHud", the aviation card. A null body gives false, because qobject_cast passes null
    // through.
    const auto cardIs = [](QWidget* body, const char* overlayId) {
        const std::string id = overlayId;
        if (id.rfind("snow", 0) == 0) {
            return qobject_cast<SnowSettingsCard*>(body) != nullptr;
        }
        if (id.rfind("fourByFour", 0) == 0) {
            return qobject_cast<FourByFourSettingsCard*>(body) != nullptr;
        }
        if (id.rfind("dirtbike", 0) == 0) {
            return qobject_cast<DirtbikeSettingsCard*>(body) != nullptr;
        }
        return qobject_cast<AviationSettingsCard*>(body) != nullptr;
    };
    // One root serves all rounds, and each round reuses the clip id "clip" with another overlay.
    // The panel must therefore follow the overlay of the newly loaded clip and not keep a card
    // because the id is unchanged.
    for (const char* overlayId :
         {"snowDescentRate", "fourByFourRoll", "dirtbikeSpeed", "dirtbikeEndurance", "fighterHud", "heading"}) {
        SCOPED_TRACE(overlayId);
        Project opened;
        opened.timeline = testing::timelineOf({}, {testing::overlayClip("clip", 0, 0, 5000, overlayId)});
        project->loadProject(opened);
        // The clip must be in the loaded project before it can be selected, so this follows
        // loadProject().
        project->selectOverlayClip("clip");
        studio->openOverlayPanel();
        // Lets queued updates run, so the card read below belongs to this round's clip.
        QCoreApplication::processEvents();
        auto* panel = app->findChild<OverlaySettingsRightPanel*>();
        ASSERT_NE(panel, nullptr);
        // The card may be absent, so it is tested before its body is asked for; both a missing
        // card and a card without a body end up as null here.
        QWidget* body = panel->cardList()->card() ? panel->cardList()->card()->body() : nullptr;
        if (std::string(overlayId) == "heading") {
            EXPECT_EQ(body, nullptr) << "the heading gauge has the card's frame alone";
        } else {
            EXPECT_TRUE(cardIs(body, overlayId));
        }
    }
}

// The workspace and the overlay panel meet through one slot that the root object owns: empty at
// start, the same object for every reader, gone with the root.
TEST_F(OrvelleDesktopAppTest, OwnsTheOneTelemetryHelpActionsSlot) {
    auto app = makeApp();
    TelemetryHelpActionsSlot& slot = app->telemetryHelpActions();
    EXPECT_FALSE(slot.telemetryHelpActions().has_value());
    EXPECT_EQ(&app->telemetryHelpActions(), &slot);
    EXPECT_EQ(slot.parent(), app.get());
    // An empty set of actions still counts as a value: what readers test is whether the slot is
    // filled, not what is in it.
    slot.set(TelemetryHelpActions{});
    EXPECT_TRUE(app->telemetryHelpActions().telemetryHelpActions().has_value());
    // The slot reference dangles once the root is gone, so its end is recorded through the
    // destroyed signal and the slot itself is not touched again.
    bool destroyed = false;
    QObject::connect(&slot, &QObject::destroyed, [&] { destroyed = true; });
    app.reset();
    EXPECT_TRUE(destroyed);
}

// The map tiles ask with the sign-in's token while the root object exists, and with none once it
// has gone: the tile chain outlives the root and must never reach a disposed sign-in.
TEST_F(OrvelleDesktopAppTest, TheMapTilesAskWithTheSignInWhileItExists) {
    const QString stored = defaultBillingSessionFile();
    // QFile creates a missing file but not missing folders, so the path is made first.
    QDir().mkpath(QFileInfo(stored).absolutePath());
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"accessToken":"tile-token","refreshToken":null,"userId":"u","email":null,"expiresAt":null})");
    // Closing writes out the buffered bytes. The root is built after this, so its sign-in finds
    // the whole session when it restores.
    file.close();
    environment_.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));

    // Declared before the root so that it outlives it, as the closing checks need.
    SwitchableMapTileSession tiles;
    EXPECT_EQ(tiles.current().accessToken, QString());
    StudioServices services{clients_, crash_, registry_, cacheMaintenance_, mapCache_, QString()};
    // makeApp() leaves this pointer unset, which is why this test builds the root itself.
    services.mapTileSession = &tiles;
    auto app = std::make_unique<OrvelleDesktopApp>(services, *analytics_, menu_, OrvelleDesktopApp::Options{});
    auto* billing = app->models().findExisting<BillingState>();
    ASSERT_NE(billing, nullptr);
    EXPECT_EQ(tiles.attached(), billing);
    // The sign-in is attached during construction, but its token is there only after the stored
    // session has been read. The tile session asks the sign-in at each current() call, so the
    // token appears without attaching again.
    testing::awaitFuture(billing->restored());
    EXPECT_EQ(tiles.current().accessToken, QStringLiteral("tile-token"));
    EXPECT_EQ(tiles.current().baseUrl, QStringLiteral("http://127.0.0.1:9"));

    app.reset();
    // Detaching has to happen as the root goes; otherwise the tile session would keep a pointer to
    // a destroyed sign-in and the next call to current() would follow it.
    EXPECT_EQ(tiles.attached(), nullptr);
    EXPECT_EQ(tiles.current().accessToken, QString());
}

// The running program's shell shows the gauges pane, the overlay settings panel and the export
// panel from the root's own models once their keys are set, not only in the panels' own tests.
TEST_F(OrvelleDesktopAppTest, ShellShowsTheGaugesOverlayAndExportPanelsOfTheRootsModels) {
    auto app = makeApp();
    auto& studio = *app->models().find<StudioState>();
    // Panels are built at their first opening, so none exists yet.
    EXPECT_EQ(app->findChild<OverlayPanel*>(), nullptr);

    studio.toggleGaugesPanel();
    auto* gauges = app->findChild<OverlayPanel*>();
    ASSERT_NE(gauges, nullptr);
    app->telemetryHelpActions().set(TelemetryHelpActions{});
    studio.selectVideo(QStringLiteral("/videos/ride.mp4"));
    // This test does not call show() on the root, so its checks use isHidden(), which tells a
    // widget's own state and not whether its window is on screen.
    EXPECT_FALSE(gauges->sensorsButton()->isHidden()) << "the pane reads the root's help actions slot";

    studio.openOverlayPanel();
    // A QPointer becomes null when its widget is deleted. The later checks can so tell a panel
    // that was kept and hidden from one that was destroyed, without following a dead pointer.
    const QPointer<OverlaySettingsRightPanel> overlay(app->findChild<OverlaySettingsRightPanel*>());
    ASSERT_FALSE(overlay.isNull());

    // One right panel at a time; the overlay settings stay built, hidden, for their next opening.
    studio.toggleRightPanel("export");
    ASSERT_FALSE(overlay.isNull());
    EXPECT_TRUE(overlay->isHidden()) << "one right panel at a time";
    auto* exportPanel = app->findChild<ExportRightPanel*>();
    ASSERT_NE(exportPanel, nullptr);
    ASSERT_NE(exportPanel->context(), nullptr) << "the export panel is the export's screen";
    EXPECT_TRUE(exportPanel->context()->isMounted());
    // Comparing addresses shows that the panel exports the root's project and not a copy. Building
    // the panel is what made the project exist, so findExisting() is enough.
    EXPECT_EQ(&exportPanel->context()->models().project, app->models().findExisting<ProjectState>());
    EXPECT_TRUE(exportPanel->body()->exportButton()->isEnabled()) << "a loaded video can be exported";

    // A panel's own close button closes the panel while its click is still being handled; the
    // pane stays on screen while its slot slides shut, then hidden for its next opening.
    const QPointer<OverlayPanel> closedGauges(gauges);
    QTest::mouseClick(gauges->header()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(studio.leftPanelId().has_value());
    // Waits for either outcome, deletion or hiding, and the next line then demands that the pane
    // was kept. Waiting for isHidden() alone would read through a null pointer if the pane were
    // deleted.
    ASSERT_TRUE(testing::waitUntil([&] { return closedGauges.isNull() || closedGauges->isHidden(); }));
    ASSERT_FALSE(closedGauges.isNull());
    // Holding the shared pointer keeps this opening's context alive after the panel lets go of it,
    // so its mounted flag can still be read at the end.
    const std::shared_ptr<ExportPanelContext> firstOpening = exportPanel->context();
    QTest::mouseClick(exportPanel->header()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return exportPanel->isHidden(); }));
    ASSERT_EQ(app->findChild<ExportRightPanel*>(), exportPanel) << "the export panel is kept for its next opening";
    EXPECT_FALSE(firstOpening->isMounted()) << "a closed panel is no screen for the export";
    studio.toggleRightPanel("export");
    EXPECT_EQ(app->findChild<ExportRightPanel*>(), exportPanel) << "the opening built the panel again";
    EXPECT_FALSE(exportPanel->isHidden());
    // The panel's context is mounted while the first one is not, so the second opening must have a
    // context of its own. Work begun under the first opening can then still tell that its screen
    // is gone.
    EXPECT_TRUE(exportPanel->context()->isMounted());
    EXPECT_FALSE(firstOpening->isMounted()) << "an opening's context stays off screen once it ended";
}

// The reframe panel is the running program's right panel "insta360", over the root's project.
TEST_F(OrvelleDesktopAppTest, ShellShowsTheReframePanelOfTheRootsProject) {
    auto app = makeApp();
    auto& studio = *app->models().find<StudioState>();
    studio.openInsta360Panel();
    auto* panel = app->findChild<Insta360ReframePanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->message(), nullptr) << "an empty project has no clip to reframe";
    EXPECT_EQ(panel->message()->text(), "Select a video clip on the timeline to reframe.");
    QTest::mouseClick(panel->header()->closeButton(), Qt::LeftButton);
    // The panel id is cleared by the click itself, while the widget stays until its slot has
    // closed. That is why this is checked at once and the hiding is waited for.
    EXPECT_FALSE(studio.rightPanelId().has_value());
    // Kept, hidden once its slot is shut, and shown again at the next opening.
    ASSERT_TRUE(testing::waitUntil([&] { return panel->isHidden(); }));
    studio.openInsta360Panel();
    EXPECT_EQ(app->findChild<Insta360ReframePanel*>(), panel);
    EXPECT_FALSE(panel->isHidden());
}

// Calls the state handler directly, so the sequence does not depend on the window system. An
// activation counts as a return only after the application has left the active state: active,
// inactive, hidden, suspended, active gives one "app_resumed".
TEST_F(OrvelleDesktopAppTest, LifecycleEventsAndOneSessionEndPerSession) {
    auto app = makeApp();
    app->onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(eventsNamed("app_resumed").empty()) << "the first activation at start is no return";
    app->onApplicationStateChanged(Qt::ApplicationInactive);
    app->onApplicationStateChanged(Qt::ApplicationHidden);
    app->onApplicationStateChanged(Qt::ApplicationSuspended);
    EXPECT_TRUE(eventsNamed("app_resumed").empty()) << "inactive, hidden and paused report nothing";
    app->onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(eventsNamed("app_resumed").size(), 1u);

    // Two detaches and a disposal are three chances to end the session, but one event may result.
    // The first to come decides the reason, so it reads "app_detached" and not "app_disposed".
    app->detach();
    app->detach();
    app.reset();
    const auto ended = eventsNamed("session_ended");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.front()["properties"].value("reason", std::string()), "app_detached");
    EXPECT_TRUE(registry_.isShuttingDown()) << "detaching shuts the child processes down";
}

TEST_F(OrvelleDesktopAppTest, DisposalWithoutDetachEndsTheSessionAsDisposed) {
    // Resetting the temporary destroys the root at once, with no detach before it.
    makeApp().reset();
    const auto ended = eventsNamed("session_ended");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.front()["properties"].value("reason", std::string()), "app_disposed");
}

// The studio the program runs: its workspace shows the preview area, which offers the upload
// hint until a video is chosen.
// A new user's studio: the root object makes the recording controller with the workspace, which
// installs its hooks on it and follows a take: muted while it records, unmuted after.
TEST_F(OrvelleDesktopAppTest, TheStudioHoldsTheRecordingControllerAndItsWorkspaceFollowsATake) {
    // Captured by reference in the recorder's time source and declared before the root, so it
    // still exists whenever the recorder asks for the time.
    testing::ManualRecordingClock clock;
    NullAudioRecorder* recorder = nullptr;
    OrvelleDesktopApp::Options options;
    options.buildWorkspace = true;
    options.recordingClock = clock.clock();
    // The recorder and the controller share one manual clock, so a take's timing depends on the
    // test alone.
    options.makeAudioRecorder = [&] {
        auto made = std::make_unique<NullAudioRecorder>([&clock] { return clock.now(); });
        made->devices = {{QStringLiteral("Null/Microphone"), QStringLiteral("Microphone")}};
        // Taken before ownership moves to the caller. The pointer is for feeding samples and must
        // not be used once the root is gone.
        recorder = made.get();
        return std::unique_ptr<AudioRecorder>(std::move(made));
    };
    auto app = makeApp(std::move(options));
    app->resize(1280, 800);
    app->show();
    auto* controller = app->models().findExisting<RecordingController>();
    ASSERT_NE(controller, nullptr) << "made with the workspace";
    ASSERT_NE(app->workspace(), nullptr);
    VideoWorkspaceState& workspace = app->workspace()->state();
    EXPECT_EQ(workspace.models().recorder, controller);

    auto& project = *app->models().find<ProjectState>();
    controller->startRecording(project);
    // The clock stands still until it is moved by hand. The phase is asserted before any samples
    // are fed, as they belong to a take that is already recording.
    clock.advance(3000);
    ASSERT_EQ(controller->phase(), RecordingPhase::recording);
    EXPECT_TRUE(workspace.recordingMute()) << "the workspace began the take's playback muted";
    recorder->feed(std::vector<int16_t>(48000, 1000));
    // Stopping is asynchronous; the clip, the unmuting and the timeline entry are checked after
    // the future has given its result.
    const AudioClip::Ptr clip = testing::awaitFuture(controller->stopRecording(project), 60000);
    ASSERT_NE(clip, nullptr);
    EXPECT_FALSE(workspace.recordingMute()) << "and ended the mute";
    EXPECT_EQ(project.timeline()->audioClips->size(), 1u);
    // Follows the clip to its asset and from there to the file: a finished take must leave audio
    // on disk, not just an entry on the timeline.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(project.audioAssetById(clip->assetId)->sourcePath)));
}

TEST_F(OrvelleDesktopAppTest, TheStudioWorkspaceShowsThePreviewArea) {
    auto studio = makeShownStudio();
    OrvelleDesktopApp& app = *studio;
    ASSERT_NE(app.workspace(), nullptr);
    PreviewArea* area = app.workspace()->preview();
    ASSERT_NE(area, nullptr);
    // The area gets its size from the layout after the window is shown. Measuring or grabbing
    // earlier could use a picture rectangle that is not yet laid out.
    EXPECT_TRUE(testing::waitUntil([&] { return area->isVisible() && area->width() > 100; }));
    EXPECT_EQ(area->surface().kind, PreviewSurfaceKind::empty);
    ASSERT_NE(area->surfaceWidget(), nullptr);
    EXPECT_TRUE(area->surfaceWidget()->isVisible());
    // The upload hint's gradient fills the middle of the picture.
    const QImage shown = app.grab().toImage();
    // The grabbed image covers the whole root, so the point is mapped from the area's coordinates
    // to the root's. It lies 150 pixels below the picture's centre.
    const QPoint middle = area->mapTo(&app, area->pictureRect().center().toPoint() + QPoint(0, 150));
    // Lightness runs from 0 to 255, so a value below 40 means a dark pixel.
    EXPECT_LT(shown.pixelColor(middle).lightness(), 40);
    // The picture is saved only when the variable names a folder; an unset or empty one leaves the
    // disk alone.
    if (const QByteArray folder = qgetenv("ORVELLE_SCREENSHOT_DIR"); !folder.isEmpty()) {
        shown.save(QString::fromUtf8(folder) + QStringLiteral("/studio_with_preview_area.png"));
    }
}

TEST_F(OrvelleDesktopAppTest, TheStudioPictureShowsOverlayCardsAndSharesTheDropHover) {
    auto studio = makeShownStudio();
    OrvelleDesktopApp& app = *studio;
    ASSERT_NE(app.workspace(), nullptr);
    PreviewArea* area = app.workspace()->preview();
    EXPECT_TRUE(testing::waitUntil([&] { return area->isVisible() && area->width() > 100; }));
    app.models().find<StudioState>()->placeOverlayOnVideo("heading", {0.5, 0.5});
    // The card is waited for, as the layer may take it up after the studio state has changed.
    EXPECT_TRUE(testing::waitUntil([&] { return area->overlayLayer()->card("heading") != nullptr; }));
    EXPECT_TRUE(area->overlayLayer()->card("heading")->isVisible());

    // An overlay dragged over the picture raises the application's hover flag for the panel.
    QMimeData mime;
    // The drag event keeps a plain pointer to the mime data, so the data must live until the event
    // has been delivered.
    writeOverlayTimelineDragPayload(mime, OverlayTimelineDragPayload{.overlayId = "airspeed"});
    QDragEnterEvent enter(area->pictureRect().center().toPoint(), Qt::CopyAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    // sendEvent() delivers before it returns, so the flag can be read on the next line without
    // waiting.
    QApplication::sendEvent(area, &enter);
    EXPECT_TRUE(app.overlayPreviewDropHover().active());
    QDragLeaveEvent leave;
    QApplication::sendEvent(area, &leave);
    // Leaving without a drop must lower the flag again, or the panel would go on acting as if a
    // drag were over the picture.
    EXPECT_FALSE(app.overlayPreviewDropHover().active());
}

}  // namespace
}  // namespace orvelle

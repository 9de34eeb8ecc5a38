#pragma once

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/model/recording_controller.h"
#include "core/atomic_file_write.h"
#include "audio/model/timeline_audio_preview.h"
#include "map/model/map_cache_registry.h"
#include "project/model/project_library_state.h"
#include "state/model/app_menu_state.h"
#include "state/model/project_state.h"
#include "support/manual_delays.h"
#include "support/process_support.h"
#include "support/scripted_native_channel.h"
#include "support/studio_state_fixture.h"
#include "support/test_folders.h"
#include "workspace/model/media_player.h"
#include "workspace/model/video_workspace_state.h"

namespace orvelle::testing {

// The workspace's timers, fired by hand; fire() also runs the continuations.
struct WorkspaceDelays : ManualDelays {
    int fire(int delayMs) {
        const int fired = ManualDelays::fire(delayMs);
        drainEvents();
        return fired;
    }
};

// "After this frame" tasks the test runs by hand.
struct WorkspaceFrames {
    std::vector<std::function<void()>> tasks;
    AfterThisFrame afterThisFrame() {
        return [this](QObject*, std::function<void()> task) { tasks.push_back(std::move(task)); };
    }
    void runAll() {
        auto due = std::move(tasks);
        tasks.clear();
        for (auto& task : due) {
            task();
        }
    }
};

// The user's answers to the workspace's dialogs, and what it showed.
struct ScriptedDialogs : WorkspaceDialogs {
    std::optional<QString> projectName;
    bool confirmNew = false;
    std::optional<SavedProjectInfo> chosen;
    int confirmAsked = 0;
    // The save failure each "Start a new project?" was asked with (none: the project was saved).
    std::vector<std::optional<QString>> newProjectSaveFailures;
    bool confirmOpenUnsaved = false;
    std::vector<QString> openSaveFailures;
    std::vector<std::pair<QString, std::optional<int>>> messages;

    QFuture<std::optional<QString>> askProjectName(const QString&) override {
        return QtFuture::makeReadyFuture(projectName);
    }
    QFuture<bool> confirmNewProject(const std::optional<QString>& saveFailure) override {
        ++confirmAsked;
        newProjectSaveFailures.push_back(saveFailure);
        return QtFuture::makeReadyFuture(confirmNew);
    }
    QFuture<bool> confirmOpenDespiteFailedSave(const QString& saveFailure) override {
        openSaveFailures.push_back(saveFailure);
        return QtFuture::makeReadyFuture(confirmOpenUnsaved);
    }
    QFuture<std::optional<SavedProjectInfo>> chooseSavedProject(ProjectLibraryState&) override {
        return QtFuture::makeReadyFuture(chosen);
    }
    void showMessage(const QString& text, std::optional<int> durationMs) override {
        messages.emplace_back(text, durationMs);
    }
};

// A player that records the properties set on it.
class RecordingPlayer : public MediaPlayer {
public:
    std::vector<std::pair<QString, QString>> sets;
    std::map<QString, QString> values;
    std::optional<QSize> fixedSize;
    int stops = 0;

    bool setPlayerProperty(const QString& name, const QString& value) override {
        sets.emplace_back(name, value);
        values[name] = value;
        return true;
    }
    std::optional<QString> playerProperty(const QString& name) override {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    void open(const QStringList&, bool) override {}
    void stop() override { ++stops; }
    std::optional<int64_t> textureId() const override { return std::nullopt; }
    QSize outputSize() const override { return fixedSize.value_or(QSize(960, 540)); }
    void setOutputSize(std::optional<QSize> size) override { fixedSize = size; }
};

// A timeline audio preview that records what the workspace asks of it.
class RecordingAudioPreview : public TimelineAudioPreview {
public:
    struct Sync {
        double positionMs = 0.0;
        bool playing = false;
        bool force = false;
    };
    std::vector<Sync> syncs;
    std::optional<double> masterVolume;
    bool muted = false;
    std::vector<int> holdOffs;
    int disposals = 0;

    QFuture<void> sync(const Timeline::Ptr&, const AudioAssetList&, double positionMs, bool playing,
                       bool force) override {
        syncs.push_back({positionMs, playing, force});
        return QtFuture::makeReadyFuture();
    }
    void setMasterVolume(double volume) override { masterVolume = volume; }
    void setMuted(bool mute) override { muted = mute; }
    void holdOffResyncs(int durationMs) override { holdOffs.push_back(durationMs); }
    void dispose() override { ++disposals; }
};

// A voice-over recorder standing in for the real one: a phase and the hook slots.
class FakeRecorder : public RecordingController {
public:
    RecordingPhase current = RecordingPhase::idle;
    bool hooksSet = false;
    RecordingPhase phase() const override { return current; }
    void setWorkspaceHooks(RecordingWorkspaceHooks) override { hooksSet = true; }
    void clearWorkspaceHooks() override { hooksSet = false; }
    void move(RecordingPhase phase) {
        current = phase;
        emit changed();
    }
};

// Crash reporting that counts the activities begun.
class ActivityCountingCrashReporting : public RecordingCrashReporting {
public:
    std::map<DiagnosticActivity, int> begun;
    std::function<void()> beginActivity(DiagnosticActivity activity) override {
        ++begun[activity];
        return [] {};
    }
};

// The projects folder taken away and a plain file put in its place: every write fails as in a
// folder the user may not write to (running as root, permissions alone would not stop one).
// Given back by release() or at the end.
class BlockedProjectsFolder {
public:
    explicit BlockedProjectsFolder(QString folder) : folder_(std::move(folder)), away_(folder_ + ".away") {
        QDir().mkpath(folder_);
        if (QDir().rename(folder_, away_)) {
            writeTextFileSync(folder_, "not a folder");
            blocked_ = true;
        }
    }
    ~BlockedProjectsFolder() { release(); }
    bool blocked() const { return blocked_; }
    void release() {
        if (blocked_) {
            QFile::remove(folder_);
            QDir().rename(away_, folder_);
            blocked_ = false;
        }
    }

private:
    QString folder_;
    QString away_;
    bool blocked_ = false;
};

// The real shared models a workspace under test works with, over temporary folders, with the
// hand-fired timers and frames and a messenger without a native side.
struct WorkspaceModelFixture {
    ScopedUserFolders userFolders;
    TempFolder folder;
    ActivityCountingCrashReporting crash;
    MapCacheRegistry mapCache;
    StudioFixture studioFixture;
    ProjectState state{nullptr};
    ProjectLibraryState library{crash, mapCache, folder.file("projects")};
    AppMenuState menu;
    TestMessenger channels;
    WorkspaceDelays delays;
    WorkspaceFrames frames;
};

// The services of a workspace under test: hand-fired timers and frames, software decode, no
// player unless the test adds one.
inline VideoWorkspaceServices testWorkspaceServices(CrashReporting& crash, WorkspaceDelays& delays,
                                                    WorkspaceFrames& frames) {
    VideoWorkspaceServices services;
    services.crashReporting = &crash;
    services.delay = delays.delay();
    services.afterThisFrame = frames.afterThisFrame();
    services.resolveDecodeDecision = [] { return PreviewDecodeDecision{false, PreviewDecodeMode::off, false}; };
    return services;
}

// A player factory that hands the workspace a RecordingPlayer, ready at once, and keeps a pointer to
// the newest one in `player`.
inline VideoWorkspaceServices::PlayerFactory recordingPlayerFactory(RecordingPlayer*& player) {
    return [&player](const MpvMediaPlayer::ReadyHook& onReady, const PlayerVideoOutputOptions&) {
        auto made = std::make_unique<RecordingPlayer>();
        player = made.get();
        onReady(*made);
        return std::unique_ptr<MediaPlayer>(std::move(made));
    };
}

}  // namespace orvelle::testing

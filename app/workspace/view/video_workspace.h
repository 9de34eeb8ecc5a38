#pragma once

#include <QFuture>
#include <QWidget>

#include <functional>
#include <memory>

#include "workspace/model/video_workspace_state.h"

class QFrame;
class QHBoxLayout;

namespace orvelle::channels {
class TextureRegistrar;
}

namespace orvelle {

class PreviewArea;
class RecordingController;
class RecordingCountdownOverlay;
class RecordingTeleprompterPanel;
class WorkspaceHeaderCard;
class SnackbarHost;

// The main editing screen: the header bar in a rounded dark panel, a 12 px gap, and the main
// panel with the preview area over the playback controls (and, while a take shows the script,
// the teleprompter to its right). It owns its VideoWorkspaceState for as
// long as it exists and answers the state's questions with real dialogs and the shell's snack
// bar. UI thread only.
class VideoWorkspace : public QWidget, private WorkspaceDialogs {
    Q_OBJECT

public:
    static constexpr int kHeaderPaddingH = 14;
    static constexpr int kHeaderPaddingV = 10;
    static constexpr int kHeaderGap = 12;

    // The shell's snack bar when there is one, looked up when a message is shown.
    using SnackbarLookup = std::function<SnackbarHost*()>;

    // `services.dialogs` is this screen; `textures` (the player's) outlives it.
    VideoWorkspace(VideoWorkspaceServices services, channels::TextureRegistrar& textures, SnackbarLookup snackbar,
                   QWidget* parent = nullptr);
    ~VideoWorkspace() override;

    VideoWorkspaceState& state() { return *state_; }
    // Dependency wiring, whenever the shared models the screen sees change.
    void setModels(const WorkspaceModels& models);

    QFrame* headerPanel() const { return header_; }
    WorkspaceHeaderCard* headerCard() const { return headerCard_; }
    QFrame* mainPanel() const { return mainPanel_; }
    PreviewArea* preview() const { return preview_; }
    // The take's countdown and "REC" over the preview, and the teleprompter beside it,
    // once the models hold a recording controller.
    RecordingCountdownOverlay* countdownOverlay() const { return countdownOverlay_; }
    RecordingTeleprompterPanel* teleprompter() const { return teleprompter_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A question before the open project is replaced: true for `acceptText`.
    QFuture<bool> askBeforeLeavingProject(const QString& title, const QString& question, const QString& acceptText,
                                          const QString& objectName, bool keepByDefault);
    // In fullscreen the preview area leaves the main panel and covers the whole screen; back in
    // the panel otherwise.
    void placePreviewForFullscreen();
    void showRecordingScreens(RecordingController* recorder);

    // WorkspaceDialogs
    QFuture<std::optional<QString>> askProjectName(const QString& currentName) override;
    QFuture<bool> confirmNewProject(const std::optional<QString>& saveFailure) override;
    QFuture<bool> confirmOpenDespiteFailedSave(const QString& saveFailure) override;
    QFuture<std::optional<SavedProjectInfo>> chooseSavedProject(ProjectLibraryState& library) override;
    void showMessage(const QString& text, std::optional<int> durationMs) override;
    QFuture<std::optional<TelemetryExportMode>> chooseTelemetryExportMode() override;
    QFuture<void> showTelemetrySensorsDialog(TelemetrySensorsActions actions) override;
    QFuture<std::optional<QString>> chooseSaveFile(const SaveFileRequest& request) override;
    void showMessageWithAction(const QString& text, const QString& actionLabel, std::function<void()> action) override;
    QFuture<std::optional<QString>> chooseVideoFile() override;
    QFuture<Project::Ptr> resolveMissingMedia(const Project::Ptr& project) override;
    QFuture<bool> confirmGpsMatches(const GpsTelemetryMatches& matches, const QString& prompt) override;
    QFuture<void> showWhatsNew(const UpdateReleaseNotes& notes, const QString& runningVersion) override;
    QFuture<void> openTelemetryTips() override;

    std::unique_ptr<VideoWorkspaceState> state_;
    SnackbarLookup snackbar_;
    WebPageOpener* webPages_ = nullptr;
    QFrame* header_ = nullptr;
    WorkspaceHeaderCard* headerCard_ = nullptr;
    QFrame* mainPanel_ = nullptr;
    PreviewArea* preview_ = nullptr;
    QHBoxLayout* mainLayout_ = nullptr;
    RecordingCountdownOverlay* countdownOverlay_ = nullptr;  // the preview's sibling, over it
    RecordingTeleprompterPanel* teleprompter_ = nullptr;     // mainPanel_'s child
};

}  // namespace orvelle

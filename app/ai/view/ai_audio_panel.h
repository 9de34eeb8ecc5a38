#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/model/ai_audio_records.h"
#include "core/json.h"

#include <QPointer>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvelle {

class AiAudioState;
class AiPreviewRow;
class AiSegmentedTabs;
class BusySpinner;
class DesktopAnalytics;
class MpvAudioClipPlayer;
class PanelHeader;
class ProjectState;
class ReZazezeCreditsPill;
class SnackbarHost;
class StudioState;

// The conversation of one opening of the music panel; a new opening starts empty.
struct AiAudioPanelState {
    std::vector<AiBriefMessage> messages;
    std::string selectedModel = "lyria-3-clip-preview";
    bool modelChosen = false;
    std::string streamingText;
    bool isStreaming = false;
    bool isPreparing = false;
    std::optional<AiBriefResult> briefResult;
    std::optional<AiMedia> resultMedia;
    bool showLibrary = false;
    std::optional<std::string> playingMediaId;
    double previewPositionMs = 0;
    double previewDurationMs = 0;

    bool canGenerate() const {
        return !messages.empty() && !isStreaming && messages.back().role == "assistant";
    }
};

// The model's label on a track ("Clip", "Full song", else the id) and its credits (4, 8, else 1).
QString aiMusicTrackLabel(const std::string& model);
int aiMusicModelCredits(const std::string& model);
// Whole minutes, ":", two-digit seconds.
QString formatClock(long long milliseconds);

// What the panel reaches beyond the music state: the usage-event sink (none sends nothing) and
// the settings its preview player starts with on top of the engine's own.
struct AiAudioPanelContext {
    DesktopAnalytics* analytics = nullptr;
    std::map<std::string, std::string> previewPlayerOptions;
};

// The AI music side pane: a brief conversation with the assistant that ends in a generated track,
// and the Library tab of every track, each of which can go to the timeline, be shared, renamed or
// deleted. It rebuilds its body from AiAudioState and its own conversation on every change.
// Built once and kept: each showing after a hiding is a new opening (its usage event, a reload
// of the library); each hiding ends the opening with its conversation, tab and preview, and what
// the opening still waited for no longer reaches the panel.
class AiAudioPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 320;

    AiAudioPanel(StudioState& studio, AiAudioState& audio, ProjectState* project,
                 std::function<SnackbarHost*()> snackbar, AiAudioPanelContext context = {},
                 QWidget* parent = nullptr);
    ~AiAudioPanel() override;

    const AiAudioPanelState& state() const { return state_; }
    PanelHeader* header() const { return header_; }
    QLineEdit* input() const { return input_; }
    // The preview's player once a track was previewed; none before.
    MpvAudioClipPlayer* previewPlayer() const { return previewPlayer_.get(); }

    void sendMessage(const QString& text);
    void generate();
    void startOver();
    void addToTimeline(const AiMedia& track);
    void toggleShared(const AiMedia& track);
    void copyShareLink(const AiMedia& track);
    void renameTrack(const AiMedia& track);
    void confirmDelete(const AiMedia& track);
    // Plays the track from its start (downloading it first), or pauses it when it is the one playing.
    void togglePreview(const AiMedia& track);
    void seek(double positionMs);
    // A return to the application after it was inactive reloads the library and the balance.
    void onApplicationStateChanged(Qt::ApplicationState state);
    void rebuild();

    // The shell's show() and hide() at each opening and closing (also while the window itself is
    // not on screen, when no show or hide events come).
    void setVisible(bool visible) override;

private:
    void endOpening();
    void trackEvent(const std::string& name, const Json& properties = Json::object());
    MpvAudioClipPlayer& ensurePreviewPlayer();
    QWidget* buildPreviewRow(const AiMedia& track, QWidget* parent);
    // Position and length reach the rows in place: a rebuild would drop a slider being dragged.
    void updatePreviewRows();
    void scrollChatToBottom();
    void prepareBrief();
    void addAssistantMessage(const QString& text);
    void showError(const QString& text);
    void showInfo(const QString& text);
    QWidget* buildSignInPrompt();
    QWidget* buildProgress();
    QWidget* buildCreate();
    QWidget* buildLibrary();
    QWidget* buildTrackCard(const AiMedia& track, bool libraryCard);

    StudioState& studio_;
    AiAudioState& audio_;
    ProjectState* project_;
    std::function<SnackbarHost*()> snackbar_;
    AiAudioPanelContext context_;
    AiAudioPanelState state_;
    // No Qt parent: the panel alone owns it, and its going stops the playback.
    std::unique_ptr<MpvAudioClipPlayer> previewPlayer_;
    bool wasInactive_ = false;
    // The context of what the current opening waits for; it goes when the opening ends.
    QPointer<QObject> opening_;
    // Between a closing and the next opening.
    bool closed_ = false;
    std::vector<QPointer<AiPreviewRow>> previewRows_;
    QPointer<QScrollArea> chatScroll_;
    QPointer<QScrollArea> libraryScroll_;
    PanelHeader* header_ = nullptr;
    ReZazezeCreditsPill* pill_ = nullptr;
    AiSegmentedTabs* tabs_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QWidget* inputRow_ = nullptr;
    QLineEdit* input_ = nullptr;
    QPushButton* send_ = nullptr;
    BusySpinner* sendSpinner_ = nullptr;
};

}  // namespace orvelle

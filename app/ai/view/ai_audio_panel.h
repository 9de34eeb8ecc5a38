#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai/model/ai_audio_records.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace orvelle {

class AiAudioState;
class AiSegmentedTabs;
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

    bool canGenerate() const {
        return !messages.empty() && !isStreaming && messages.back().role == "assistant";
    }
};

// The model's label on a track ("Clip", "Full song", else the id) and its credits (4, 8, else 1).
QString aiMusicTrackLabel(const std::string& model);
int aiMusicModelCredits(const std::string& model);
// Whole minutes, ":", two-digit seconds.
QString formatClock(long long milliseconds);

// The AI music side pane: a brief conversation with the assistant that ends in a generated track,
// and the Library tab of every track, each of which can go to the timeline, be shared, renamed or
// deleted. It rebuilds its body from AiAudioState and its own conversation on every change.
class AiAudioPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 320;

    AiAudioPanel(StudioState& studio, AiAudioState& audio, ProjectState* project,
                 std::function<SnackbarHost*()> snackbar, QWidget* parent = nullptr);

    const AiAudioPanelState& state() const { return state_; }
    QLineEdit* input() const { return input_; }

    void sendMessage(const QString& text);
    void generate();
    void startOver();
    void addToTimeline(const AiMedia& track);
    void toggleShared(const AiMedia& track);
    void copyShareLink(const AiMedia& track);
    void renameTrack(const AiMedia& track);
    void confirmDelete(const AiMedia& track);
    void rebuild();

private:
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
    AiAudioPanelState state_;
    ReZazezeCreditsPill* pill_ = nullptr;
    AiSegmentedTabs* tabs_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QWidget* inputRow_ = nullptr;
    QLineEdit* input_ = nullptr;
    QPushButton* send_ = nullptr;
};

}  // namespace orvelle

#pragma once

#include <QDialog>
#include <QFuture>
#include <QPromise>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <optional>
#include <string>

#include "ai/model/ai_text_design.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace orvelle {

class AiGradientButton;
class AiTextState;
class DraftCard;
class ErrorNotice;
class InlineNotice;
class ProjectState;
class SnackbarHost;
class StudioState;

enum class StartFreshChoice { discard, save };

// What the composer works with besides the AI text state. The project and studio may be absent
// (then nothing is previewed and the account panel is not offered); the snack bar is asked for
// at each message.
struct AiTextComposerModels {
    StudioState* studio = nullptr;
    ProjectState* project = nullptr;
    std::function<SnackbarHost*()> snackbar;
};

// "Create AI Text": the user's brief, three generated designs, a preview of one of them on the
// footage as a temporary text clip, a short refinement conversation about one design, and saving
// designs to the library. What it shows follows the AI text state and the project's AI text
// preview; the conversation lives in the state, so closing the composer keeps it. When the
// composer goes away it removes the preview clips of designs that were not saved meanwhile.
// Answers that arrive after it is gone reach the state only.
class AiTextComposer : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBriefMaxChars = 2000;
    static constexpr int kPreviewTextMaxChars = 200;

    AiTextComposer(AiTextState& ai, AiTextComposerModels models, std::function<void()> onClose,
                   QWidget* parent = nullptr);
    ~AiTextComposer() override;

    // --- operations ------------------------------------------------------------------------------
    void generateDrafts();
    void sendRefinement();
    // The saved design, or none (already saved, refused or failed).
    QFuture<std::optional<AiTextSavedMedia>> saveDraft(const std::string& key, bool announce = true);
    // Saves the unsaved drafts one after the other; false when one failed (the rest are not tried).
    QFuture<bool> saveAllDrafts(bool announce = true);
    void startFresh();
    void closeComposer();
    void syncDraftPreview();
    void togglePreview(const AiTextDraft& draft);
    void startRefining(const std::string& key);
    TextOverlayData::Ptr draftOverlayData(const AiTextDraft& draft) const;

    // --- parts, for the panel and tests ------------------------------------------------------------
    const QString& briefPlaceholder() const { return briefPlaceholder_; }
    QPlainTextEdit* briefField() const { return brief_; }
    QLineEdit* previewTextField() const { return previewText_; }
    QPlainTextEdit* refinementField() const { return refinement_; }
    AiGradientButton* generateButton() const { return generate_; }
    QPushButton* refineButton() const { return refine_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* startFreshButton() const { return startFresh_; }
    QPushButton* backButton() const { return back_; }
    // The dialog asking how to start fresh while it is open.
    QDialog* startFreshDialog() const { return startFreshDialog_; }
    bool showsResults() const;

private:
    void buildBriefView(QWidget* view);
    void buildResultsView(QWidget* view);
    void refresh();
    void refreshCards();
    void continueStartFresh(std::optional<StartFreshChoice> choice);
    void resetAfterStartFresh();
    void saveRemaining(std::vector<std::string> keys, std::size_t next, bool announce,
                       std::shared_ptr<QPromise<bool>> done);
    void showSnack(const QString& text);

    AiTextState& ai_;
    AiTextComposerModels models_;
    QPointer<ProjectState> project_;
    std::function<void()> onClose_;
    QString briefPlaceholder_;

    QScrollArea* scroll_;
    QWidget* briefView_;
    QWidget* resultsView_;
    // Brief view.
    QPlainTextEdit* brief_;
    QLabel* briefCounter_;
    InlineNotice* accountNotice_;
    QPushButton* accountButton_;
    ErrorNotice* briefError_;
    QPushButton* briefRetry_;
    AiGradientButton* generate_;
    // Results view.
    QLabel* treatment_;
    QLineEdit* previewText_;
    QWidget* cardList_;
    std::map<std::string, DraftCard*> cards_;
    InlineNotice* failures_;
    QLabel* reply_;
    QWidget* refiningBox_;
    QLabel* refiningCaption_;
    DraftCard* refiningCard_ = nullptr;
    std::string refiningKey_;
    QPlainTextEdit* refinement_;
    QLabel* refinementCaption_;
    QPushButton* refine_;
    ErrorNotice* resultsError_;
    QPushButton* resultsRetry_;
    QPushButton* save_;
    QPushButton* startFresh_;
    QPushButton* back_;
    QPointer<QDialog> startFreshDialog_;
};

}  // namespace orvelle

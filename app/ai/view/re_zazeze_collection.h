#pragma once

#include <QFuture>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ai/model/ai_text_design.h"
#include "ai/model/saved_design_usage.h"

class QGridLayout;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace orvelle {

class AiTextState;
class ErrorNotice;

// What the collection asks of the program around it: the projects that use a design (the saved
// ones from a background scan, which yields nothing on failure, plus the open project), and a
// short notice to the user.
struct ReZazezeCollectionHooks {
    std::function<QFuture<std::vector<SavedDesignUser>>(const AiTextSavedMedia& design)> findUsers;
    std::function<std::optional<SavedDesignUser>(const AiTextSavedMedia& design)> openProjectUser;
    std::function<void(const QString& text)> notify;
};

// The user's saved AI texts: a "Create AI Text" tile first, then one tile per saved design, which
// is dragged onto the timeline or the picture as a text overlay, and whose menu offers "Edit"
// (resuming its conversation) and "Delete" (after a dialog naming the projects that use it).
// Follows the AI text state: a thin bar while the first load runs, and the state's error with
// "Retry library".
class ReZazezeCollection : public QWidget {
    Q_OBJECT

public:
    using Resume = std::function<void(const AiTextSavedMedia& design)>;

    ReZazezeCollection(AiTextState& state, std::function<void()> onCreate, Resume onResume, QWidget* parent = nullptr);

    QPushButton* createTile() const { return create_; }
    // One per saved design, in the state's order.
    const std::vector<QWidget*>& designTiles() const { return designTiles_; }
    void refresh();
    void setHooks(ReZazezeCollectionHooks hooks) { hooks_ = std::move(hooks); }
    const ReZazezeCollectionHooks& hooks() const { return hooks_; }
    AiTextState& state() const { return state_; }
    QProgressBar* loadingBar() const { return loadingBar_; }
    ErrorNotice* errorNotice() const { return errorNotice_; }
    QPushButton* retryButton() const { return retry_; }

private:
    AiTextState& state_;
    std::function<void()> onCreate_;
    Resume onResume_;
    ReZazezeCollectionHooks hooks_;
    QProgressBar* loadingBar_;
    ErrorNotice* errorNotice_;
    QPushButton* retry_;
    QGridLayout* grid_;
    QPushButton* create_;
    std::vector<QWidget*> designTiles_;
    std::vector<std::string> shownIds_;
};

}  // namespace orvelle

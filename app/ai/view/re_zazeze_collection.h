#pragma once

#include <QFuture>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ai/model/ai_text_design.h"
#include "ai/model/saved_design_usage.h"
#include "ai/view/create_ai_text_tile.h"
#include "util/model/work_cancellation.h"

class QGridLayout;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace orvelle {

class AiTextState;
class ErrorNotice;

// What the collection asks of the program around it: the projects that use a design (the saved
// ones from a background scan, which yields nothing on failure and stops when its token is
// cancelled, plus the open project), and a short notice to the user.
struct ReZazezeCollectionHooks {
    std::function<QFuture<std::vector<SavedDesignUser>>(const AiTextSavedMedia& design, WorkCancellation cancellation)>
        findUsers;
    std::function<std::optional<SavedDesignUser>(const AiTextSavedMedia& design)> openProjectUser;
    std::function<void(const QString& text)> notify;
};

// How a saved tile pictures its design: the text panel supplies the animated text preview, which
// the AI area does not draw itself. Without one the tile shows its title alone.
using SavedDesignPreviewMaker = std::function<QWidget*(const TextOverlayData::Ptr& data, QWidget* parent)>;

// The user's saved AI texts: a grid of two columns (8 px apart, tiles 0.92 as wide as high) with a
// "Create AI Text" tile first, then one tile per saved design, which is dragged onto the timeline
// or the picture as a text overlay, and whose menu offers "Edit" (resuming its conversation) and
// "Delete" (after a dialog naming the projects that use it). Follows the AI text state: a thin bar
// while the first load runs, and the state's error with "Retry library". All of it scrolls
// vertically in one column.
class ReZazezeCollection : public QWidget {
    Q_OBJECT

public:
    using Resume = std::function<void(const AiTextSavedMedia& design)>;

    ReZazezeCollection(AiTextState& state, std::function<void()> onCreate, Resume onResume, QWidget* parent = nullptr);

    static constexpr double kTileWidthToHeight = kAiTextTileWidthToHeight;
    static constexpr int kGridGap = 8;

    QPushButton* createTile() const;
    // One per saved design, in the state's order.
    const std::vector<QWidget*>& designTiles() const { return designTiles_; }
    void refresh();
    void setHooks(ReZazezeCollectionHooks hooks) { hooks_ = std::move(hooks); }
    const ReZazezeCollectionHooks& hooks() const { return hooks_; }
    // Builds the saved tiles again with previews from `maker`.
    void setPreviewMaker(SavedDesignPreviewMaker maker);
    const SavedDesignPreviewMaker& previewMaker() const { return previewMaker_; }
    AiTextState& state() const { return state_; }
    QProgressBar* loadingBar() const { return loadingBar_; }
    ErrorNotice* errorNotice() const { return errorNotice_; }
    QPushButton* retryButton() const { return retry_; }

private:
    AiTextState& state_;
    std::function<void()> onCreate_;
    Resume onResume_;
    ReZazezeCollectionHooks hooks_;
    SavedDesignPreviewMaker previewMaker_;
    QWidget* content_;
    QProgressBar* loadingBar_;
    ErrorNotice* errorNotice_;
    QPushButton* retry_;
    QGridLayout* grid_;
    CreateAiTextTile* create_;
    std::vector<QWidget*> designTiles_;
    std::vector<std::string> shownIds_;
};

}  // namespace orvelle

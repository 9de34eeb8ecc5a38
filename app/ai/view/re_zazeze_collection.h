#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "ai/model/ai_text_design.h"

class QGridLayout;
class QPushButton;
class QToolButton;

namespace orvelle {

class AiTextState;

// The user's saved AI texts: a "Create AI Text" tile first, then one tile per saved design, which
// is dragged onto the timeline or the picture as a text overlay, and whose menu offers "Edit"
// (resuming its conversation). Follows the AI text state.
class ReZazezeCollection : public QWidget {
    Q_OBJECT

public:
    using Resume = std::function<void(const AiTextSavedMedia& design)>;

    ReZazezeCollection(AiTextState& state, std::function<void()> onCreate, Resume onResume, QWidget* parent = nullptr);

    QPushButton* createTile() const { return create_; }
    // One per saved design, in the state's order.
    const std::vector<QWidget*>& designTiles() const { return designTiles_; }
    void refresh();

private:
    AiTextState& state_;
    std::function<void()> onCreate_;
    Resume onResume_;
    QGridLayout* grid_;
    QPushButton* create_;
    std::vector<QWidget*> designTiles_;
    std::vector<std::string> shownIds_;
};

}  // namespace orvelle

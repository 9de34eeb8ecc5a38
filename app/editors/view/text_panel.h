#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "editors/model/text_panel_state.h"

class QStackedWidget;

namespace orvelle {

class AiSegmentedTabs;
class AiTextComposer;
class AiTextState;
struct AiTextSavedMedia;
class PanelHeader;
class ProjectState;
class ReZazezeCollection;
class ReZazezeCreditsPill;
class SnackbarHost;
class StudioState;
class TextPresetCollection;

// The "Text" side pane: the credit balance, the tabs "Presets" and "RE Zazeze", and below them the
// text creation presets, the saved AI texts, or (in place of the tabs) the AI text composer. The
// tab lives in the AI text state, so it survives closing the pane; the composer reopens when the
// state holds a conversation, a brief or a running generation. Built once and kept: each time it
// is shown after being hidden is a new opening, with a fresh TextPanelState, its start-up and its lists
// scrolled to the top; a composer open when it is hidden goes with that opening.
class TextPanel : public QWidget {
    Q_OBJECT

public:
    TextPanel(StudioState& studio, AiTextState& ai, ProjectState* project, std::function<SnackbarHost*()> snackbar,
              QWidget* parent = nullptr);
    ~TextPanel() override;

    const TextPanelState& state() const { return state_; }
    PanelHeader* header() const { return header_; }
    ReZazezeCreditsPill* creditsPill() const { return pill_; }
    AiSegmentedTabs* tabs() const { return tabs_; }
    TextPresetCollection* presets() const { return presets_; }
    ReZazezeCollection* collection() const { return collection_; }
    // While open.
    AiTextComposer* composer() const { return composer_; }

    void openComposer();
    void closeComposer();

protected:
    // An opening starts when the pane is shown and ends when it (or the window) is hidden; the
    // window minimised and restored is the same opening.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void scrollListsToTop();
    void resume(const AiTextSavedMedia& design);

    StudioState& studio_;
    AiTextState& ai_;
    ProjectState* project_;
    std::function<SnackbarHost*()> snackbar_;
    TextPanelState state_;
    PanelHeader* header_;
    ReZazezeCreditsPill* pill_;
    QWidget* tabsRow_;
    AiSegmentedTabs* tabs_;
    QStackedWidget* body_;
    TextPresetCollection* presets_;
    ReZazezeCollection* collection_;
    AiTextComposer* composer_ = nullptr;
    bool opened_ = false;
    // The start-up's watch for this opening's first frame, until it has seen it.
    QPointer<QObject> firstFrameWatch_;
};

}  // namespace orvelle

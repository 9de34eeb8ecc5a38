#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "export/model/export_resolution_options.h"

namespace orvelle {

class ExportFolderChooser;
class ExportPanelContext;
class OverlayExportController;
class PanelHeader;
class ProjectState;
class SnackbarHost;
class StudioState;
class TelemetryState;
class UpdateFeatureGates;
class ChoiceChip;

// What the export panel reads and calls; all outlive it. The project and telemetry may be absent.
struct ExportPanelModels {
    StudioState* studio = nullptr;
    ProjectState* project = nullptr;
    TelemetryState* telemetry = nullptr;
    OverlayExportController* controller = nullptr;
    UpdateFeatureGates* updates = nullptr;
    // The shell's snack bar, when there is one.
    std::function<SnackbarHost*()> snackbar;
};

// The content of the export panel: resolution chips, the export button, the update gate's block,
// the running export's progress and cancel, and the outcome (error with Relink, or the exported
// files). It keeps no export state: the status is the studio's, written by the export controller.
// Built once and brought up to date in place whenever a model notifies; while parked (its panel
// closed and kept) it lets the notifications pass, and is brought up to date when unparked.
class ExportBody : public QWidget {
    Q_OBJECT

public:
    ExportBody(ExportPanelModels models, std::function<std::shared_ptr<ExportPanelContext>()> context,
               QWidget* parent = nullptr);

    void refresh();
    void setParked(bool parked);
    // The source size the chips are made for.
    QSize sourceSize() const;

    const std::vector<ChoiceChip*>& chips() const { return chips_; }
    const std::vector<CompositeResolutionOption>& options() const { return options_; }
    QPushButton* exportButton() const { return export_; }
    // "Load a video before exporting." while there is nothing to export.
    QLabel* sourceHint() const { return sourceHint_; }
    QLabel* gateMessage() const { return gateMessage_; }
    QPushButton* installButton() const { return install_; }
    QWidget* runningBlock() const { return running_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* percentLabel() const { return percent_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* relinkButton() const { return relink_; }
    QLabel* doneLabel() const { return done_; }

private:
    void rebuildChips(std::vector<CompositeResolutionOption> options);
    void modelChanged();

    ExportPanelModels models_;
    std::function<std::shared_ptr<ExportPanelContext>()> context_;
    bool installRunning_ = false;
    bool parked_ = false;
    std::vector<CompositeResolutionOption> options_;
    std::vector<ChoiceChip*> chips_;
    QWidget* chipRow_ = nullptr;
    QPushButton* export_ = nullptr;
    QLabel* sourceHint_ = nullptr;
    QLabel* gateMessage_ = nullptr;
    QPushButton* install_ = nullptr;
    QWidget* running_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* percent_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* relink_ = nullptr;
    QLabel* done_ = nullptr;
};

// The "Export" right panel: the header and the export body in a scrolling area. It is the export's
// screen (ExportContext) while it is shown: snack bars go to the shell's snack bar, the folder is
// chosen with Qt's own folder dialog, the relink dialog opens over it. The shell keeps it between
// openings: each opening is a new screen for the export (a context of its own, the body brought
// up to date before it shows), and the folder dialog is built once, after its first frame.
class ExportRightPanel : public QWidget {
    Q_OBJECT

public:
    explicit ExportRightPanel(ExportPanelModels models, QWidget* parent = nullptr);
    ~ExportRightPanel() override;

    PanelHeader* header() const { return header_; }
    ExportBody* body() const { return body_; }
    ExportFolderChooser* folderChooser() const { return chooser_; }
    // The context of the current opening, handed to the controller; it answers "not mounted" once
    // that opening ends or the panel is gone.
    std::shared_ptr<ExportPanelContext> context() const { return context_; }

    // The shell's show() and hide() at each opening and closing (also while the window itself is
    // not on screen, when no show or hide events come).
    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void renewContext();

    ExportPanelModels models_;
    ExportFolderChooser* chooser_;
    std::shared_ptr<ExportPanelContext> context_;
    PanelHeader* header_;
    ExportBody* body_;
};

}  // namespace orvelle

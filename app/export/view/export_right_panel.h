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
// Built once and brought up to date in place whenever a model notifies.
class ExportBody : public QWidget {
    Q_OBJECT

public:
    ExportBody(ExportPanelModels models, std::function<std::shared_ptr<ExportPanelContext>()> context,
               QWidget* parent = nullptr);

    void refresh();
    // The source size the chips are made for.
    QSize sourceSize() const;

    const std::vector<ChoiceChip*>& chips() const { return chips_; }
    const std::vector<CompositeResolutionOption>& options() const { return options_; }
    QPushButton* exportButton() const { return export_; }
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

    ExportPanelModels models_;
    std::function<std::shared_ptr<ExportPanelContext>()> context_;
    bool installRunning_ = false;
    std::vector<CompositeResolutionOption> options_;
    std::vector<ChoiceChip*> chips_;
    QWidget* chipRow_ = nullptr;
    QPushButton* export_ = nullptr;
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
// chosen with Qt's own folder dialog, the relink dialog opens over it.
class ExportRightPanel : public QWidget {
    Q_OBJECT

public:
    explicit ExportRightPanel(ExportPanelModels models, QWidget* parent = nullptr);
    ~ExportRightPanel() override;

    PanelHeader* header() const { return header_; }
    ExportBody* body() const { return body_; }
    // The context handed to the controller; it answers "not mounted" once the panel is gone.
    std::shared_ptr<ExportPanelContext> context() const { return context_; }

private:
    std::shared_ptr<ExportPanelContext> context_;
    PanelHeader* header_;
    ExportBody* body_;
};

}  // namespace orvelle

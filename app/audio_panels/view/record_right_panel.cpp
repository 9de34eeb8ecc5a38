/*
 * Assembles the Record panel and wires its close button to the studio. layOutPanel first places
 * the header and the settings section; the action bar and the divider are then inserted between
 * them, so the order of these steps matters.
 */
#include "audio_panels/view/record_right_panel.h"

#include <QVBoxLayout>

#include "audio_panels/view/audio_recording_section.h"
#include "audio_panels/view/recording_action_bar.h"
#include "editors/view/editor_controls.h"
#include "editors/view/panel_layout.h"
#include "state/model/studio_state.h"
#include "theme/view/panel_header.h"

namespace orvelle {

RecordRightPanel::RecordRightPanel(StudioState& studio, RecordingController& controller, ProjectState& project,
                                   std::function<SnackbarHost*()> snackbar, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("record-right-panel"));
    header_ = new PanelHeader(QStringLiteral("Record"), [&studio] { studio.closeRightPanel(); }, {}, this);
    section_ = new AudioRecordingSection(controller, this);
    layOutPanel(this, header_, section_);
    // The take's controls stay in place above the settings, which scroll.
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The cast holds only because layOutPanel has already given this widget a vertical box layout.
    actionBar_ = new RecordingActionBar(controller, project, std::move(snackbar), this);
    // Index 0 is the header, so the bar takes 1 and the divider 2, which pushes the settings down.
    column->insertWidget(1, actionBar_);
    column->insertWidget(2, editorDivider(this));
}

}  // namespace orvelle

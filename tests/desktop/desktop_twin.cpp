/*
 * Drives a studio program inside the test process and turns its widgets into window coordinates
 * that a caller can point at. The steps that import clips, open panes or drop tiles change the
 * program's layout, and the lookups read places from whatever layout it has at that moment. All of
 * them work on the one program held in `program_`, so order matters: a pane must be open before
 * its tiles are located or dropped, and the export panel before its button is asked for. A lookup
 * that finds nothing records a non-fatal test failure and returns a null rectangle, while a step
 * that fails an assertion returns early; neither ends the calling test by itself.
 */
#include "desktop/desktop_twin.h"

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>

#include <algorithm>
#include <cmath>
#include <QFileDialog>
#include <QToolButton>
#include <QTest>

#include "editors/view/overlay_card_list.h"
#include "editors/view/overlay_library_grid.h"
#include "editors/view/overlay_panel.h"
#include "editors/view/text_clip_settings_editor.h"
#include "editors/view/text_panel.h"
#include "export/view/export_right_panel.h"
#include "main/view/orvelle_desktop_app.h"
#include "timeline_panel/view/cut_point_affordance.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "editors/view/text_preset_collection.h"
#include "shell/view/icon_rail.h"
#include "shell/view/studio_shell.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/studio_program.h"
#include "timeline/model/timeline.h"
#include "timeline_panel/view/timeline_panel.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/overlay_card_layer.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_overlay_card.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

namespace orvelle::testing {

DesktopTwin::DesktopTwin() : program_(std::make_unique<StudioProgram>()) {}

// Closes the program only if it got as far as starting. Members are destroyed in reverse order of
// declaration, so the program is gone before the user folders it runs in.
DesktopTwin::~DesktopTwin() {
    if (program_ && program_->started()) program_->close();
}

bool DesktopTwin::started() const {
    return program_->started();
}

void DesktopTwin::matchWindowSize(QSize size) {
    QWidget* top = program_->shell().window();
    top->resize(size);
    // Places are only comparable once the new size has arrived; the drain after it lets pending
    // layout work run before anything is measured.
    waitUntil([&] { return top->size() == size; });
    drainEvents();
}

QRect DesktopTwin::emptyPicture() {
    drainEvents();
    return program_->regionOf(program_->workspace().preview()->surfaceWidget());
}

QRect DesktopTwin::pictureRect() {
    drainEvents();
    PreviewArea* preview = program_->workspace().preview();
    // The preview gives the picture's rectangle in its own coordinates, so the preview's corner in
    // the window is added. A picture at (10, 20) in a preview at (300, 100) comes out at (310,
    // 120).
    return preview->pictureRect().toRect().translated(program_->regionOf(preview).topLeft());
}

QRect DesktopTwin::timelineRegion() {
    drainEvents();
    return program_->regionOf(&program_->timeline());
}

QPoint DesktopTwin::rulerStart() {
    drainEvents();
    const auto* view = program_->timeline().findChild<TimelineTrackView*>();
    const QRect region = program_->regionOf(view->viewport());
    // Two pixels right of the header column and halfway down the ruler, so the point lies inside
    // the ruler and not on its edge.
    return region.topLeft() + QPoint(static_cast<int>(kTimelineHeaderWidthPx) + 2,
                                      static_cast<int>(kTimelineRulerHeightPx / 2));
}

QPoint DesktopTwin::picturePoint(double x, double y) {
    const QRect picture = pictureRect();
    // Fractions run from 0 to 1 across the picture. With a left edge of 100 and a width of 400, x
    // = 0.5 gives 300; `toPoint` rounds to the nearest pixel.
    return QPointF(picture.left() + x * picture.width(), picture.top() + y * picture.height()).toPoint();
}

QRect DesktopTwin::railEntry(const QString& label) {
    drainEvents();
    for (RailEntry* entry : program_->shell().iconRail()->entries()) {
        // The label must match the entry's text exactly, including case.
        if (entry->text() == label) return program_->regionOf(entry);
    }
    ADD_FAILURE() << "the rail has no " << label.toStdString();
    return {};
}

QRect DesktopTwin::leftPaneRegion() {
    drainEvents();
    return program_->regionOf(program_->shell().leftPaneSlot());
}

QImage DesktopTwin::screenshot() {
    return program_->screenshot();
}

QRect DesktopTwin::gaugeTile(int index) {
    drainEvents();
    auto* pane = qobject_cast<OverlayPanel*>(program_->shell().leftPane());
    // The index counts from zero: with three tiles, 2 is the last that passes and 3 is reported as
    // a failure. The pane is tested first because the cast yields null when another pane, or none,
    // is open.
    if (!pane || int(pane->cardList()->library()->tiles().size()) <= index) {
        ADD_FAILURE() << "the gauges pane has no tile " << index;
        return {};
    }
    return program_->regionOf(pane->cardList()->library()->tiles().at(std::size_t(index)));
}

QRect DesktopTwin::textTile() {
    drainEvents();
    auto* pane = qobject_cast<TextPanel*>(program_->shell().leftPane());
    if (!pane || !pane->presets() || pane->presets()->tiles().empty()) {
        ADD_FAILURE() << "the text pane shows no preset";
        return {};
    }
    return program_->regionOf(pane->presets()->tiles().front());
}

QRect DesktopTwin::exportButton() {
    drainEvents();
    return program_->regionOf(program_->workspace().headerCard()->exportButton());
}

QRect DesktopTwin::fileMenuTitle() {
    return fileMenuTitleRegion(*program_);
}

QRect DesktopTwin::sensorsButton() {
    drainEvents();
    QWidget* pane = program_->shell().leftPane();
    // The button is found by object name, so this works without knowing the pane's type; with no
    // pane open there is nothing to search and the failure below is recorded.
    auto* button = pane ? pane->findChild<QToolButton*>(QStringLiteral("telemetry-sensors-button")) : nullptr;
    if (!button) {
        ADD_FAILURE() << "the open pane has no Telemetry sensors button";
        return {};
    }
    return program_->regionOf(button);
}

QPoint DesktopTwin::libraryFirstOpenInDialog() {
    return libraryFirstOpenIn(*program_);
}

QRect DesktopTwin::newestCard() {
    drainEvents();
    const std::vector<VideoOverlayCard*> cards = program_->workspace().preview()->overlayLayer()->cards();
    if (cards.empty()) {
        ADD_FAILURE() << "the picture shows no overlay card";
        return {};
    }
    // The last card in the layer's list is taken as the newest.
    VideoOverlayCard* card = cards.back();
    return card->cardRect().translated(program_->regionOf(card).topLeft());
}

QRect DesktopTwin::titleField() {
    TextClipSettingsEditor* editor = nullptr;
    // Searches again on each poll, since the editor may not exist yet when this is called. The
    // pointer is declared outside so that it is still there after the wait.
    waitUntil([&] {
        editor = program_->app().findChild<TextClipSettingsEditor*>();
        return editor && editor->isVisible();
    });
    if (!editor) {
        ADD_FAILURE() << "the twin opened no text editor";
        return {};
    }
    return program_->regionOf(editor->contentField());
}

QRect DesktopTwin::firstCutPlus() {
    drainEvents();
    std::vector<QRect> pluses;
    // The order of `findChildren` says nothing about places on screen, so the regions are
    // collected and the leftmost is chosen: left edges of 540, 210 and 880 give the one at 210.
    for (CutPointAffordance* plus : program_->timeline().trackView()->findChildren<CutPointAffordance*>()) {
        pluses.push_back(program_->regionOf(plus));
    }
    if (pluses.empty()) {
        ADD_FAILURE() << "the twin's timeline has no cut";
        return {};
    }
    return *std::min_element(pluses.begin(), pluses.end(),
                             [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
}

void DesktopTwin::openExportPanel() {
    QTest::mouseClick(program_->workspace().headerCard()->exportButton(), Qt::LeftButton);
    // Waits for the button inside the panel as well as the panel, because `exportVideoButton`
    // measures that button without waiting itself.
    ASSERT_TRUE(waitUntil([&] {
        auto* panel = qobject_cast<ExportRightPanel*>(program_->shell().rightPanel());
        return panel && panel->isVisible() && panel->body()->exportButton()->isVisible();
    }));
    drainEvents();
}

QRect DesktopTwin::exportVideoButton() {
    auto* panel = qobject_cast<ExportRightPanel*>(program_->shell().rightPanel());
    if (!panel) {
        ADD_FAILURE() << "the twin shows no export panel";
        return {};
    }
    return program_->regionOf(panel->body()->exportButton());
}

void DesktopTwin::addClips(const QStringList& paths, std::size_t clipsAfter) {
    // Hands the paths straight to the workspace state, with no drag events. `clipsAfter` is the
    // total on the timeline, not the number added: two paths added to one open clip need 3.
    program_->workspace().state().handleVideoDrop(paths);
    ASSERT_TRUE(waitUntil([&] { return program_->project().timeline()->videoClips->size() == clipsAfter; }, 30000));
    // Checked after the clip count, since before the drop takes effect no preview may be in
    // preparation and this would pass too early.
    ASSERT_TRUE(waitUntil([&] { return !program_->workspace().state().preparingPreview(); }, 30000));
}

void DesktopTwin::openPane(const QString& label) {
    for (RailEntry* entry : program_->shell().iconRail()->entries()) {
        if (entry->text() == label) QTest::mouseClick(entry, Qt::LeftButton);
    }
    // Open once it has slid all the way in: its slot as wide as a pane is (its widest).
    QWidget* slot = program_->shell().leftPaneSlot();
    ASSERT_TRUE(waitUntil([&] {
        // The pane is fetched on each poll because the click may not have put it in place yet.
        QWidget* pane = program_->shell().leftPane();
        return pane && pane->isVisible() && slot->maximumWidth() == static_cast<int>(StudioShell::kLeftPaneWidth);
    }));
    drainEvents();
}

// Takes ownership of `data`. `at` is in window coordinates, and `overlaysAfter` is the total
// number of overlay clips expected once the drop has landed.
void DesktopTwin::dropOnPicture(QMimeData* data, QPoint at, std::size_t overlaysAfter) {
    PreviewArea* preview = program_->workspace().preview();
    // The reverse of the shift in `pictureRect`: events carry positions in the receiving widget's
    // own coordinates.
    const QPoint local = at - program_->regionOf(preview).topLeft();
    // Enter, move and drop are sent in the order a real drag delivers them, directly to the
    // preview.
    QDragEnterEvent enter(local, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(preview, &enter);
    QDragMoveEvent move(local, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(preview, &move);
    QDropEvent drop(local, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(preview, &drop);
    // `sendEvent` returns only after the event is handled, so the data can go here; a handler must
    // copy what it needs and not keep the pointer.
    delete data;
    ASSERT_TRUE(waitUntil([&] { return program_->project().timeline()->overlayClips->size() == overlaysAfter; }));
    drainEvents();
}

void DesktopTwin::dropGaugeTile(int index, double x, double y) {
    auto* pane = qobject_cast<OverlayPanel*>(program_->shell().leftPane());
    ASSERT_TRUE(pane);
    // The overlay count is read as an argument, before the drop happens, so the target is one more
    // than the timeline holds now.
    dropOnPicture(pane->cardList()->library()->tiles().at(std::size_t(index))->makeMimeData(), picturePoint(x, y),
                  program_->project().timeline()->overlayClips->size() + 1);
}

void DesktopTwin::dropTextTile(double x, double y) {
    auto* pane = qobject_cast<TextPanel*>(program_->shell().leftPane());
    ASSERT_TRUE(pane);
    dropOnPicture(pane->presets()->tiles().front()->makeMimeData(), picturePoint(x, y),
                  program_->project().timeline()->overlayClips->size() + 1);
}

QPoint DesktopTwin::timelinePointAt(double ms) {
    drainEvents();
    TimelineTrackView* view = program_->timeline().trackView();
    const QRect viewport = program_->regionOf(view->viewport());
    // The time's x is relative to the viewport, so the viewport's left edge is added after
    // rounding: an x of 120.6 in a viewport starting at 300 gives 421.
    return QPoint(viewport.left() + int(std::lround(view->layout().xForMs(ms))), viewport.center().y());
}

void DesktopTwin::importClip(const QString& path) {
    QWidget* empty = program_->workspace().preview()->surfaceWidget();
    ASSERT_TRUE(empty);
    // Clicking the preview's surface is what brings up the file dialog awaited next. This relies
    // on an empty timeline, as the wait below expects exactly one video clip.
    QTest::mouseClick(empty, Qt::LeftButton, {}, empty->rect().center());
    auto* chooser = qobject_cast<QFileDialog*>(waitForDialog("openVideoDialog"));
    ASSERT_TRUE(chooser);
    chooser->selectFile(path);
    // `accept` is protected in `QFileDialog`, so it is called by name through the meta-object
    // system.
    QMetaObject::invokeMethod(chooser, "accept");
    ASSERT_TRUE(waitUntil([&] { return program_->project().timeline()->videoClips->size() == 1; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !program_->workspace().state().preparingPreview(); }, 30000));
}

}  // namespace orvelle::testing

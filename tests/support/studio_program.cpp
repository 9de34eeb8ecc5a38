/*
 * Starts the main window inside a test, steers it with mouse events and measures what it draws.
 * The constructor sets app_ once the workspace, shell and timeline exist; the accessors
 * dereference it, so a test checks started() first. Teardown goes through close or
 * waitUntilClosed, or through the destructor when neither ran. The free functions find places in
 * the window and judge screenshots, with regionOf turning a widget into the rectangle that those
 * checks read.
 */
#include "support/studio_program.h"

#include <QAction>
#include <QColor>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include "compositor/composition_preview.h"
#include "main/diagnostics_session.h"
#include "main/main_window.h"
#include "main/model/shared_model_rows.h"
#include "main/view/orvelle_desktop_app.h"
#include "native_preview/program_native_preview.h"
#include "project/view/project_library_dialog.h"
#include "shell/view/project_file_menu_strip.h"
#include "shell/view/studio_shell.h"
#include "shell/view/timeline_divider.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/test_paths.h"
#include "timeline_panel/view/timeline_panel.h"
#include "workspace/view/video_workspace.h"

namespace orvelle::testing {

StudioProgram::StudioProgram()
    : session_(std::make_unique<runner::DiagnosticsSession>(runner::DiagnosticsSession::defaultFolder())) {
    session_->writeStage(runner::SessionStage::startup);
    runner::MainWindowServices services;
    // The raw pointer stays valid for the window's whole life, because session_ is declared before
    // window_ and so is destroyed after it.
    services.writeStage = [session = session_.get()](runner::SessionStage stage) { session->writeStage(stage); };
    services.startApplication = orvelleStartApplication;
    services.makeNativePreviewBridge = runner::makeNativePreviewBridge;
    services.makeCompositionPreview = runner::makeCompositionPreview;
    window_ = std::make_unique<runner::MainWindow>(std::move(services), QStringList(), programDataFolder());
    if (!window_->createWindow(QPoint(0, 0), kWindowSize)) {
        // Google Test's ASSERT macros cannot be used in a constructor, so the failure is recorded
        // and the early return leaves app_ null.
        ADD_FAILURE() << "the program did not start: " << window_->startFailure().toStdString();
        return;
    }
    session_->writeStage(runner::SessionStage::running);
    OrvelleDesktopApp* found = nullptr;
    if (!waitUntil([&] {
            // The lookup is repeated on each try, since the application widget and its parts may
            // appear at different times.
            found = window_->findChild<OrvelleDesktopApp*>();
            return found && found->workspace() && found->shell() && found->shell()->timeline();
        })) {
        ADD_FAILURE() << "the studio never showed its workspace and timeline";
        return;
    }
    app_ = found;
    window_->resize(kWindowSize);
    drainEvents();
    // While the window still had the small screen's size the timeline may have been squeezed to its
    // least height, which it keeps; a double click on the divider gives it its usual height.
    QTest::mouseDClick(found->shell()->divider(), Qt::LeftButton);
    drainEvents();
}

StudioProgram::~StudioProgram() {
    // After waitUntilClosed the window has already been dealt with, and destroying it again is
    // skipped.
    if (window_ && !destroyed_) {
        window_->destroyWindow();
    }
}

StudioShell& StudioProgram::shell() {
    return *app_->shell();
}

VideoWorkspace& StudioProgram::workspace() {
    return *app_->workspace();
}

TimelinePanel& StudioProgram::timeline() {
    return *qobject_cast<TimelinePanel*>(app_->shell()->timeline());
}

ProjectState& StudioProgram::project() {
    return *app_->models().find<ProjectState>();
}

StudioState& StudioProgram::studio() {
    return *app_->models().find<StudioState>();
}

QImage StudioProgram::screenshot() {
    // Pending layout and paint events run first, so the grab shows their outcome. The fixed pixel
    // format below keeps comparisons independent of the format the grab comes in.
    drainEvents();
    return window_->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QRect StudioProgram::regionOf(const QWidget* widget) {
    return QRect(widget->mapTo(window_.get(), QPoint(0, 0)), widget->size());
}

void StudioProgram::close() {
    window_->close();
    waitUntilClosed();
}

void StudioProgram::waitUntilClosed() {
    // A missing central widget is the sign that the window's content is gone. app_ pointed into
    // that content, so it is cleared and started() is false from here on.
    EXPECT_TRUE(waitUntil([&] { return window_->centralWidget() == nullptr; }, 30000)) << "the window never closed";
    app_ = nullptr;
    destroyed_ = true;
}

bool clickButtonWithText(QWidget* parent, const QString& text) {
    for (QAbstractButton* button : parent->findChildren<QAbstractButton*>()) {
        // The text must match exactly, including any ampersand that marks a shortcut. Hidden
        // buttons are passed over, and the first visible match is clicked.
        if (button->text() == text && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// A failed ASSERT returns from this function only; the caller carries on with the failure
// recorded.
void chooseFileMenuEntry(StudioShell& shell, const QString& entry) {
    auto* strip = shell.findChild<ProjectFileMenuStrip*>();
    ASSERT_TRUE(strip) << "the studio has no File menu";
    QMenuBar* bar = strip->menuBar();
    QMenu* menu = strip->fileMenu();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); })) << "the File menu did not open";
    QAction* chosen = nullptr;
    // The loop runs to the end, so of several entries with the same text the last one is clicked.
    for (QAction* action : menu->actions()) {
        if (action->text() == entry) {
            chosen = action;
        }
    }
    ASSERT_TRUE(chosen) << entry.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    drainEvents();
}

QRect fileMenuTitleRegion(StudioProgram& program) {
    drainEvents();
    auto* strip = program.shell().findChild<ProjectFileMenuStrip*>();
    if (!strip) {
        ADD_FAILURE() << "the studio has no File menu";
        return {};
    }
    // The title's rectangle is relative to the menu bar, so it is shifted by the bar's place in
    // the window: a title at (4, 2) in a bar at (100, 10) lies at (104, 12).
    return strip->menuBar()
        ->actionGeometry(strip->fileMenu()->menuAction())
        .translated(program.regionOf(strip->menuBar()).topLeft());
}

QPoint libraryFirstOpenIn(StudioProgram& program) {
    chooseFileMenuEntry(program.shell(), QStringLiteral("Open Project..."));
    ProjectLibraryDialog* library = nullptr;
    QPushButton* open = nullptr;
    // The outcome of the wait is not read, because open stays null unless a visible button was
    // found.
    waitUntil([&] {
        library = program.app().findChild<ProjectLibraryDialog*>();
        if (!library || !library->isVisible()) return false;
        for (QPushButton* button : library->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Open") && button->isVisible()) {
                open = button;
                return true;
            }
        }
        return false;
    });
    if (!open) {
        ADD_FAILURE() << "the twin's library lists no project to open";
        return {};
    }
    // The point is worked out while the dialog is still open and laid out, and in the dialog's
    // coordinates, not the window's.
    const QPoint inDialog = open->mapTo(library, open->rect().center());
    library->reject();
    drainEvents();
    return inDialog;
}

// Samples every fourth pixel both ways: a 40 by 20 region gives 10 times 5, or 50 samples, and 20
// coloured ones make 0.4. Coloured means an HSV saturation above 100 of 255. The region is clipped
// to the picture first, and one wholly outside it gives 0.
double colouredShare(const QImage& shot, const QRect& region) {
    const QRect inside = region & shot.rect();
    int coloured = 0;
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); y += 4) {
        for (int x = inside.left(); x <= inside.right(); x += 4) {
            coloured += QColor(shot.pixel(x, y)).hsvSaturation() > 100 ? 1 : 0;
            ++count;
        }
    }
    return count ? static_cast<double>(coloured) / count : 0.0;
}

// Reads each pixel rather than a grid, as thin strokes could fall between samples. Light means a
// lightness above 90 of 255; 12 such pixels in a 10 by 10 region give 0.12. An empty overlap
// returns 0 instead of dividing by zero.
double lightShare(const QImage& shot, const QRect& region) {
    const QRect inside = region & shot.rect();
    int light = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) light += shot.pixelColor(x, y).lightness() > 90 ? 1 : 0;
    }
    return inside.isEmpty() ? 0.0 : static_cast<double>(light) / (inside.width() * inside.height());
}

QString studioShotFolder() {
    return testOutputFolder(QStringLiteral("studio"));
}

::testing::AssertionResult stepLooksAsBefore(const QImage& shot, const QString& step,
                                             const std::vector<ShotRegion>& regions) {
    // Saved before the comparisons, so the picture is there to look at when one fails.
    shot.save(studioShotFolder() + QLatin1Char('/') + step + QStringLiteral(".png"));
    for (const ShotRegion& region : regions) {
        const QString name = QStringLiteral("studio_") + step + QLatin1Char('_') + QString::fromLatin1(region.name);
        ::testing::AssertionResult matched = matchesGolden(shot.copy(region.rect), name, 24, 0.03);
        // The first mismatch ends the check, so later regions are not compared in that run.
        if (!matched) {
            return matched;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace orvelle::testing

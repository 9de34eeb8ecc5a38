#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class QDialog;
class QWidget;

namespace orvelle {
class OrvelleDesktopApp;
class ProjectState;
class StudioShell;
class StudioState;
class TimelinePanel;
class VideoWorkspace;
namespace runner {
class DiagnosticsSession;
class MainWindow;
}  // namespace runner
}  // namespace orvelle

namespace orvelle::testing {

// The whole program as `main` builds it: the session record, the main window with the real 360
// bridge and composition preview, and the application started through its entry, showing the
// studio. Only the window's size is the test's: the offscreen screen is smaller than a desktop,
// so the window is resized as a user would after start.
class StudioProgram {
public:
    static constexpr QSize kWindowSize{1440, 920};

    StudioProgram();
    ~StudioProgram();
    StudioProgram(const StudioProgram&) = delete;
    StudioProgram& operator=(const StudioProgram&) = delete;

    // Whether the studio came up with its workspace and timeline.
    bool started() const { return app_ != nullptr; }

    runner::MainWindow& window() { return *window_; }
    OrvelleDesktopApp& app() { return *app_; }
    StudioShell& shell();
    VideoWorkspace& workspace();
    TimelinePanel& timeline();
    ProjectState& project();
    StudioState& studio();

    // What the window shows now, after the queued events ran.
    QImage screenshot();
    // Where `widget` lies in the window's screenshot.
    QRect regionOf(const QWidget* widget);

    // Closes the window as the user would and waits for the teardown to finish.
    void close();
    // Waits for a close asked for some other way (the system's termination request) to finish.
    void waitUntilClosed();

private:
    std::unique_ptr<runner::DiagnosticsSession> session_;
    std::unique_ptr<runner::MainWindow> window_;
    OrvelleDesktopApp* app_ = nullptr;
    bool destroyed_ = false;
};

// Clicks the button of `parent` whose text is `text`; false when there is none.
bool clickButtonWithText(QWidget* parent, const QString& text);

// Opens the strip's "File" menu and clicks `entry` in it, with mouse events.
void chooseFileMenuEntry(StudioShell& shell, const QString& entry);

// Where the strip's "File" title lies in the window's screenshot.
QRect fileMenuTitleRegion(StudioProgram& program);

// Where the library's first "Open" lies in the project library dialog, which is opened from the
// File menu for this and closed again (a failure, and no point, when it lists no project).
QPoint libraryFirstOpenIn(StudioProgram& program);

// The share of `region`'s pixels in `shot` that are strongly coloured. The studio's clips are
// colour patterns, so a picture that shows a frame is mostly colour and an empty one is none.
double colouredShare(const QImage& shot, const QRect& region);

// The share of `region`'s pixels in `shot` light enough to be text or a glyph on the studio's
// dark surfaces.
double lightShare(const QImage& shot, const QRect& region);

// The folder a run's screenshots go to (the build tree's test-output/studio).
QString studioShotFolder();

// One region of a screenshot compared with its golden.
struct ShotRegion {
    const char* name;
    QRect rect;
};

// Writes the screenshot as <step>.png in the shot folder and compares each region loosely with
// its golden "studio_<step>_<region>": a channel may be off by 24 and 3 % of the pixels may
// differ, so fonts and antialiasing do not matter but a screen that stops drawing does.
::testing::AssertionResult stepLooksAsBefore(const QImage& shot, const QString& step,
                                             const std::vector<ShotRegion>& regions);

}  // namespace orvelle::testing

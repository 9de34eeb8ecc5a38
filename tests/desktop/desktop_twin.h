#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <QStringList>

#include <cstddef>
#include <memory>

#include "support/test_folders.h"

namespace orvelle::testing {

class StudioProgram;
}  // namespace orvelle::testing

class QMimeData;

namespace orvelle::testing {

// The map the desktop run points with: the same studio offscreen, at the real window's size,
// brought to the layout the real window shows. Its widgets are reached directly, since it is only
// read for where things lie; the run itself never looks into the real program.
class DesktopTwin {
public:
    DesktopTwin();
    ~DesktopTwin();

    bool started() const;
    // The twin's window made as large as the real one.
    void matchWindowSize(QSize size);

    // Places in the window, in window coordinates.
    QRect emptyPicture();
    QRect pictureRect();
    QRect timelineRegion();
    // The ruler at the timeline's start, where a click brings the playhead back to 0:00.
    QPoint rulerStart();
    // A point of the timeline's track area at a time, on the row below the video row.
    QPoint timelinePointAt(double ms);

    // A point of the picture at fractions of its width and height.
    QPoint picturePoint(double x, double y);
    QRect railEntry(const QString& label);
    // The left pane's slot, where an open pane shows.
    QRect leftPaneRegion();
    // What the twin's window shows now.
    QImage screenshot();
    // The tiles of the open left pane: the gauges pane's library tile `index`, the text pane's
    // first preset.
    QRect gaugeTile(int index);
    QRect textTile();
    QRect exportButton();
    // The strip's "File" title, and the Gauges pane's "Telemetry sensors" button.
    QRect fileMenuTitle();
    QRect sensorsButton();
    // Where the library's first "Open" lies in the library dialog (which the twin opens and closes).
    QPoint libraryFirstOpenInDialog();
    // The newest overlay card on the picture.
    QRect newestCard();
    // The open text editor's title field.
    QRect titleField();
    // The plus at the first cut between two video clips.
    QRect firstCutPlus();
    // The export panel's "Export Video", after the header's Export opened the panel.
    QRect exportVideoButton();
    void openExportPanel();

    // Brings the twin to the layout of a studio with this clip open, then with more clips added.
    void importClip(const QString& path);
    void addClips(const QStringList& paths, std::size_t clipsAfter);
    void openPane(const QString& label);
    // The layout after the open pane's tile was dropped on the picture at a place.
    void dropGaugeTile(int index, double x, double y);
    void dropTextTile(double x, double y);

private:
    void dropOnPicture(QMimeData* data, QPoint at, std::size_t overlaysAfter);

    // Its own user folders: the twin's projects never mix with the real program's.
    ScopedUserFolders folders_;
    std::unique_ptr<StudioProgram> program_;
};

}  // namespace orvelle::testing

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "desktop/x_session.h"

namespace orvelle {
class RailEntry;
}  // namespace orvelle

class QWidget;

namespace orvelle::testing {

class StudioProgram;

// The real `orvelle` started on `session`, with the environment this process has when it is made
// (its user folders and web-service address). When the object goes, the screen's last picture is
// kept as "last.png" in `shotsFolder` and the program is asked to end (killed when it does not).
class StudioProcess {
public:
    StudioProcess(XSession& session, QString shotsFolder);
    // The same with the program's own environment (user folders of its own, say).
    StudioProcess(XSession& session, QString shotsFolder, const QProcessEnvironment& environment);
    ~StudioProcess();
    StudioProcess(const StudioProcess&) = delete;
    StudioProcess& operator=(const StudioProcess&) = delete;

    QProcess& process() { return program_; }

    // The studio's window once it has shown and drawn its dark page; none when the program ended
    // first or nothing drew in time.
    std::optional<ShownWindow> waitForDrawnWindow();

private:
    XSession& session_;
    QString shotsFolder_;
    QProcess program_;
};

// This test program started again on `session` as a child that runs only the tests `filter`
// names, with `variable` set to `value` in its environment (the child's tests skip without it):
// the studio in it reports on its standard output, which is gathered here.
class TestProgramChild {
public:
    TestProgramChild(XSession& session, const QString& filter, const QString& variable, const QString& value);
    ~TestProgramChild();
    TestProgramChild(const TestProgramChild&) = delete;
    TestProgramChild& operator=(const TestProgramChild&) = delete;

    // All it printed so far, on its output and on its errors.
    const QByteArray& output();
    const QByteArray& errors();
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Closes its studio window as a person would and waits for it to end (killed after 60 s).
    void end();
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }

private:
    void read();

    XSession& session_;
    QProcess process_;
    QByteArray output_;
    QByteArray errors_;
};

// The cores the studio under measurement is kept on: those ORVELLE_DESKTOP_CORES lists ("0,1"
// for a laptop's two), else none (the system places it). An unreadable list names none.
std::vector<int> measuredStudioCores();
// Starts `program` on those cores, as every thread it makes inherits them.
void startOnMeasuredCores(QProcess& program, const QString& path, const QStringList& arguments);
// "cores 0,1" or "any core", for a figure's line.
QString measuredCoresText();

// The path of the newest project file in `projectsFolder`; empty when none.
QString savedProjectFile(const QString& projectsFolder);
// That file's document, as the program saved it; empty when none.
QJsonObject savedProject(const QString& projectsFolder);
// Its timeline.
QJsonObject savedTimeline(const QString& projectsFolder);

// Waits until `region` of the screen shows one picture for 400 ms in a row (an animation or a
// window manager's move has ended); gives up after 30 s.
void waitForStillScreen(XSession& session, const QRect& region);

// Writes a sign-in session as an earlier run of the program keeps it: the JSON in an owner-only
// file at `path` (its folder made when missing).
void writeKeptSession(const QString& path, const QByteArray& json);

// The real studio's window beside its offscreen twin, which is read for where things lie. Made
// once the program has drawn: waits until the screen settles, takes the studio's window where
// the manager left it and gives the twin that size.
class TwinBeside {
public:
    TwinBeside(XSession& session, StudioProgram& twin, ShownWindow window, QSize screen);

    // Whether the twin took the window's size.
    bool matched() const { return matched_; }
    const ShownWindow& window() const { return window_; }
    // Where a widget of the twin lies on the real screen (the twin's pending events handled first).
    QRect onScreen(const QWidget* widget) const;
    // The twin's rail entry with this label; none when the rail has no such entry.
    RailEntry* railEntry(const QString& label) const;
    // Takes the window where the manager has it now (on a loaded machine it can still move or
    // resize after it first settled), the twin resized with it; false when the twin did not follow.
    bool follow(XSession& session);

private:
    StudioProgram& twin_;
    ShownWindow window_;
    bool matched_ = false;
};

}  // namespace orvelle::testing

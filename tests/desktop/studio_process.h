#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QString>

#include <optional>

#include "desktop/x_session.h"

namespace orvelle::testing {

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

// The newest project file in `projectsFolder`, as the program saved it; empty when none.
QJsonObject savedProject(const QString& projectsFolder);
// Its timeline.
QJsonObject savedTimeline(const QString& projectsFolder);

// Waits until `region` of the screen shows one picture for 400 ms in a row (an animation or a
// window manager's move has ended); gives up after 30 s.
void waitForStillScreen(XSession& session, const QRect& region);

}  // namespace orvelle::testing

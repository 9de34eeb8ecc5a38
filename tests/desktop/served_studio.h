#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "desktop/studio_process.h"
#include "desktop/x_session.h"
#include "shell/view/studio_shell.h"
#include "support/event_loop.h"
#include "support/studio_program.h"
#include "support/test_folders.h"

#include <gtest/gtest.h>

namespace orvelle {
class TextPanel;
}  // namespace orvelle

namespace orvelle::testing {

// A sign-in session as an earlier run of the program keeps it.
struct KeptSession {
    QString accessToken;
    QString refreshToken;
    QString userId;
};

// The real studio under openbox on a screen of its own, talking to a web service on 127.0.0.1,
// with user folders of its own (and a sign-in session kept from an earlier run, when given); then
// its offscreen twin at the window's size, read for where things lie. The two never share a
// folder: each start makes its own.
//
// Every step asserts, so each is called under ASSERT_NO_FATAL_FAILURE.
class ServedStudio {
public:
    // `shotsName` names the test's folder of screenshots under the test output, emptied here.
    ServedStudio(const QString& serviceUrl, QSize screen, const QString& shotsName);
    ~ServedStudio();
    ServedStudio(const ServedStudio&) = delete;
    ServedStudio& operator=(const ServedStudio&) = delete;

    // Starts the real program and waits for its drawn window.
    void startProgram(const std::optional<KeptSession>& kept = std::nullopt);
    // Starts the twin beside it (signed in too when `kept` is given) and takes the window's size.
    void startTwin(const std::optional<KeptSession>& kept = std::nullopt);

    XSession& session() { return *session_; }
    StudioProcess& program() { return *program_; }
    StudioProgram& twin() { return *twin_; }
    const TwinBeside& beside() const { return *beside_; }
    const ShownWindow& window() const { return *window_; }
    const ScopedUserFolders& programFolders() const { return programFolders_; }
    // Where the program keeps its projects, and its sign-in session.
    QString projectsFolder() const;
    // Where the twin keeps its own (once it has started).
    QString twinProjectsFolder() const;
    const QString& programSessionFile() const { return programSessionFile_; }
    const QString& shots() const { return shots_; }

    // Where a widget of the twin lies on the real screen.
    QRect onScreen(const QWidget* widget) const { return beside_->onScreen(widget); }
    // The twin follows the window to where the manager has it now.
    bool followWindow() { return beside_->follow(*session_); }
    // The screen as it is now, kept as "<name>.png" among the shots.
    void keep(const QString& name);

    // The rail's entry `label` clicked on the real screen and in the twin; `pane` is the twin's
    // left pane once it has slid in (its holder as wide as the pane) and `ready` holds for it.
    template <typename Pane>
    void openPane(const QString& label, Pane*& pane, const std::function<bool(Pane*)>& ready = {}) {
        clickRailEntry(label);
        ASSERT_TRUE(waitUntil([&] {
            pane = qobject_cast<Pane*>(twin_->shell().leftPane());
            return pane && pane->isVisible() && pane->parentWidget() &&
                   pane->parentWidget()->width() >= pane->width() && (!ready || ready(pane));
        })) << "the twin's " << label.toStdString() << " pane never slid in";
    }

    // The rail's entry `label` clicked on the real screen and in the twin.
    void clickRailEntry(const QString& label);

    // "Open Video" clicked on the empty picture and `clip`'s path typed into the real chooser, the
    // same clip chosen in the twin; returns once both hold it and the twin's preview is ready.
    void openVideoInBoth(const QString& clip);

private:

    QString serviceUrl_;
    QSize screen_;
    QString shots_;
    ScopedEnvironment environment_;
    ScopedUserFolders programFolders_;
    QString programSessionFile_;
    std::unique_ptr<XSession> session_;
    std::unique_ptr<StudioProcess> program_;
    std::optional<ShownWindow> window_;
    std::unique_ptr<ScopedUserFolders> twinFolders_;
    std::unique_ptr<StudioProgram> twin_;
    std::unique_ptr<TwinBeside> beside_;
};

// The Text pane opened from the rail, then its AI segment chosen, on the real screen and in the
// twin (the real pane's segment clicked once the screen there is still).
void openAiTextSegment(ServedStudio& studio, TextPanel*& pane);

// The program's dialog that has the keyboard (a file or folder chooser), when one has.
std::optional<ShownWindow> focusedChooser(XSession& session);

// Writes `kept` where the program reads its session for the user folders in effect now.
void writeKeptSession(const KeptSession& kept);

}  // namespace orvelle::testing

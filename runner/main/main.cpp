// The program's entry: records each stage of the run in the session record, hosts the
// application in the main window and runs the UI event loop until the window is closed.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>

#include <csignal>
#include <cstdlib>
#include <cstdio>

#include "compositor/composition_preview.h"
#include "main/command_line.h"
#include "main/diagnostics_session.h"
#include "main/main_window.h"
#include "main/orvelle_application.h"
#include "main/process_memory.h"
#include "main/termination_requests.h"
#include "main/window_placement.h"
#include "media/native_log_writer.h"
#include "native_preview/program_native_preview.h"

using namespace orvelle::runner;

int main(int argc, char* argv[]) {
    KeepLargeBlocksMapped();
    // A write to a pipe or socket whose reader has gone (a child process that exited, a dropped
    // connection) must be an error the writer sees, not the end of the program, on every thread.
    ::signal(SIGPIPE, SIG_IGN);
    // The sound clock and the voice-over recorder open PortAudio, whose JACK host starts a JACK
    // server when none runs; two such starts at once (with the player's own sound) can hang the
    // UI thread for good. A desktop without a running JACK server is served by ALSA or PulseAudio.
    ::setenv("JACK_NO_START_SERVER", "1", 0);
    // First, before anything that can fail: a run that dies during start-up still leaves a record.
    const DiagnosticsSession session(DiagnosticsSession::defaultFolder());
    session.writeStage(SessionStage::startup);

    OrvelleApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvelle"));
    // The main window ends the run itself, after its teardown; dialogs left open do not keep it alive.
    QApplication::setQuitOnLastWindowClosed(false);
    TerminationRequests terminationRequests;

    MainWindowServices services;
    services.writeStage = [&session](SessionStage stage) { session.writeStage(stage); };
    services.startApplication = orvelleStartApplication;
    services.makeNativePreviewBridge = makeNativePreviewBridge;
    services.makeCompositionPreview = makeCompositionPreview;
    // QApplication has taken its own options out of argv.
    const QString dataFolder = QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("data"));
    MainWindow window(std::move(services), commandLineArguments(argc, argv), dataFolder);

    const QScreen* primaryScreen = QGuiApplication::primaryScreen();
    if (!window.createWindow(initialWindowOrigin(primaryScreen), windowSizeForWorkArea(workAreaOf(primaryScreen)))) {
        window.destroyWindow();
        session.writeStage(SessionStage::startupFailed);
        std::fprintf(stderr, "orvelle: start-up failed: %s\n",
                     window.startFailure().isEmpty() ? "the application did not start"
                                                     : window.startFailure().toLocal8Bit().constData());
        return 1;
    }
    window.setQuitWhenDestroyed(true);
    QObject::connect(&terminationRequests, &TerminationRequests::requested, &window, &QWidget::close);
    session.writeStage(SessionStage::running);

    // The loop has failed when it ends with an error code or by an exception, which no event
    // handler should let escape.
    int loopResult = 0;
    try {
        loopResult = QApplication::exec();
    } catch (...) {
        loopResult = -1;
    }
    window.destroyWindow();
    // The native log writes what is queued; lines of threads still running after this are dropped.
    NativeLogWriter::StopInstance();
    const bool clean = loopResult == 0;
    session.writeStage(clean ? SessionStage::cleanExit : SessionStage::messageLoopFailed);
    // A clean run ends with the code the application asked for (a harness's verdict), else 0.
    return clean ? window.windowManager().exitCode() : 1;
}

// Starts crash reporting over a reporting folder, then lets an error escape, for the error-hook
// tests.
//
//   unhandled_error_child <reporting folder> <event|uncaught>
//
// "event": a timer's handler throws inside the program's application object; the loop goes on
// and the child exits with 0 once the report is in the queue (1 when it is not). "uncaught": an
// exception leaves main, which ends the process through std::terminate.
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "core/file_system_error.h"
#include "diagnostics/model/crash_reporting.h"
#include "main/orvelle_application.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: unhandled_error_child <folder> <event|uncaught>\n");
        return 2;
    }
    orvelle::runner::OrvelleApplication application(argc, argv);
    orvelle::CrashReportingOptions options;
    options.reportingFolder = QString::fromLocal8Bit(argv[1]);
    // Reports stay in the queue for the test to read.
    options.send = [](const orvelle::Json&) { return QtFuture::makeReadyFuture(orvelle::DiagnosticResponse{500, {}}); };
    orvelle::CrashReporting reporting(std::move(options));
    auto started = reporting.initialize();
    while (!started.isFinished()) {
        QCoreApplication::processEvents();
    }
    if (!reporting.started()) {
        return 3;
    }
    const auto queued = [&] { return reporting.transport()->queue().pendingFiles().size(); };
    if (std::strcmp(argv[2], "uncaught") == 0) {
        throw orvelle::FileSystemError("nobody catches this", "/home/someone/file", 13);
    }
    QTimer::singleShot(0, [] { throw orvelle::FileSystemError("a handler failed", "/home/someone/file", 13); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (queued() > 0) {
            QCoreApplication::exit(0);
        }
    });
    poll.start(5);
    return QCoreApplication::exec();
}

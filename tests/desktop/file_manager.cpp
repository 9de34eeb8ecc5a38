/*
 * Runs the helper program and reads its answers in order from standard output, so ready() must
 * take the first line before dragTo() reads the next.
 */
#include "desktop/file_manager.h"

#include "support/event_loop.h"
#include "support/test_paths.h"

namespace orvelle::testing {

FileManager::FileManager(XSession& session, QPoint at, const QString& file) : at_(at) {
    process_.setProcessEnvironment(session.environment());
    process_.start(builtProgram(QStringLiteral("fake_file_manager")),
                   {QString::number(at.x()), QString::number(at.y()), file});
}

FileManager::~FileManager() {
    process_.kill();
    process_.waitForFinished(10000);
}

bool FileManager::ready() {
    return nextLine() == "ready";
}

QByteArray FileManager::dragTo(XSession& session, QPoint to) {
    // With the window at 20,20 the press lands at 100,80.
    session.drag(at_ + QPoint(80, 60), to, 16);
    return nextLine();
}

QByteArray FileManager::nextLine() {
    // A helper that exits early ends the wait; with nothing to read the answer is empty, making
    // ready() false.
    waitUntil([&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }, 30000);
    return process_.readLine().trimmed();
}

}  // namespace orvelle::testing

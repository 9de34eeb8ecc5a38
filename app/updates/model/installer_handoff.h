#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvelle {

// What the hand-off needs of the running studio; each is given by the root object (tests record
// them).
struct InstallerHandoffServices {
    // Writes the workspace's pending autosave; empty: nothing to write.
    std::function<QFuture<void>()> flushAutosave;
    // Stops every child process (kill, wait, kill); empty: there are none.
    std::function<QFuture<void>()> shutdownChildren;
    // The running program; empty: the application's own file.
    QString programPath;
    // Starts `program` detached with `arguments`; throws ProcessStartError when it cannot.
    // Empty: InstallerHandoff::spawnDetached.
    std::function<void(const QString& program, const QStringList& arguments)> spawn;
};

// Hands a verified installer the installation: it is started in a session of its own, outside
// our process group and the child-process registry, with an argument list (never a shell
// string), and it waits for this process to end before it installs into the program's folder
// and starts the program again. It holds no state of its own. UI thread.
class InstallerHandoff {
public:
    explicit InstallerHandoff(InstallerHandoffServices services = {});

    // Reports "Preparing installation…", checks that the program's folder is writable, writes
    // the pending autosave, reports "Relaunching Orvelle…", starts the installer and then stops
    // the child processes. The installer starts before the children stop so that a start that
    // fails leaves the studio as it was: the registry refuses every child once shut down. Fails
    // with "Update helper did not start." when the folder is not writable or the start fails;
    // nothing has been stopped then.
    QFuture<void> launch(const QString& installerPath, const std::function<void(const QString&)>& status,
                         const QString& updatesFolder);

    // The installer's arguments: the silent switches, the installation folder, its log, this
    // process's id and the program to start again. No element carries quotes of its own.
    static QStringList installerArguments(const QString& programFolder, const QString& updatesFolder, qint64 parentPid,
                                          const QString& programPath);
    // Whether a probe file ".orvelle-update-write-test-<32 hex>.tmp" can be created (with
    // "probe") in `folder`; the probe is removed at once.
    static bool folderIsWritable(const QString& folder);
    // posix_spawn in a new session, the signal mask empty and SIGPIPE back to its default,
    // standard input and output on /dev/null, no other descriptor inherited. Throws
    // ProcessStartError with the errno when the program cannot be started (exec failures
    // included).
    static void spawnDetached(const QString& program, const QStringList& arguments);

    QString programPath() const;

private:
    InstallerHandoffServices services_;
    QObject context_;  // continuations end with it
};

}  // namespace orvelle

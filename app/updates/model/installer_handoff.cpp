/*
 * Passes control from the running program to an installer process. The launch is a chain of
 * continuations around one shared promise: the folder check comes first, then the autosave, the
 * start of the installer and last the stop of the child processes. Each stage begins only when the
 * one before has ended, and a failed start breaks the chain before any child is stopped. Services
 * that were not supplied count as finished steps or fall back to the built-in ones.
 */
#include "updates/model/installer_handoff.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QUuid>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "core/path_join.h"
#include "diagnostics/model/failure_errors.h"
#include "util/model/future_outcome.h"

extern char** environ;

namespace orvelle {

namespace {

// Carried by both failures, the unwritable folder and the failed start, so a caller sees the same
// text for either.
constexpr const char* kHelperDidNotStart = "Update helper did not start.";

// A finished future for a step that has nothing to wait for, or that failed to start its wait.
QFuture<void> stepOrReady(const std::function<QFuture<void>()>& step) {
    if (!step) {
        return QtFuture::makeReadyFuture();
    }
    try {
        // A step that throws here counts as finished, so it cannot hold up the hand-off.
        return step();
    } catch (...) {
        return QtFuture::makeReadyFuture();
    }
}

// Owns the posix_spawn attribute and file-action objects for one start.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;

    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    // Runs also when the start fails and spawnDetached throws, so neither object leaks.
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // A copy would destroy the same two objects a second time.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

InstallerHandoff::InstallerHandoff(InstallerHandoffServices services) : services_(std::move(services)) {}

QString InstallerHandoff::programPath() const {
    return services_.programPath.isEmpty() ? QCoreApplication::applicationFilePath() : services_.programPath;
}

QStringList InstallerHandoff::installerArguments(const QString& programFolder, const QString& updatesFolder,
                                                 qint64 parentPid, const QString& programPath) {
    // Each element reaches the installer whole because no shell splits it: a folder "/opt/My Apps"
    // stays one argument, "/DIR=/opt/My Apps".
    return {QStringLiteral("/VERYSILENT"),
            QStringLiteral("/SUPPRESSMSGBOXES"),
            QStringLiteral("/NORESTART"),
            QStringLiteral("/CLOSEAPPLICATIONS"),
            QStringLiteral("/DIR=") + programFolder,
            QStringLiteral("/LOG=") + joinPath(updatesFolder, QStringLiteral("installer-setup.log")),
            QStringLiteral("/PARENTPID=%1").arg(parentPid),
            QStringLiteral("/RELAUNCH=") + programPath};
}

bool InstallerHandoff::folderIsWritable(const QString& folder) {
    if (!QFileInfo(folder).isDir()) {
        return false;
    }
    // The random id keeps simultaneous probes apart, and NewOnly below makes the open fail rather
    // than overwrite an existing file.
    const QString probe = joinPath(folder, QStringLiteral(".orvelle-update-write-test-") +
                                               QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp"));
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return false;
    }
    // QFile buffers, so a write of 5 bytes may not have reached the file system; the flush brings
    // out an error such as a full disk.
    const bool written = file.write("probe") == 5 && file.flush();
    file.close();
    QFile::remove(probe);
    return written;
}

void InstallerHandoff::spawnDetached(const QString& program, const QStringList& arguments) {
    const QByteArray path = QFile::encodeName(program);
    // The program's path comes first because argv[0] is by convention the program itself.
    std::vector<QByteArray> encoded{path};
    for (const QString& argument : arguments) {
        encoded.push_back(argument.toUtf8());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : encoded) {
        // argv only borrows these buffers, so `encoded` must stay alive and unchanged until
        // posix_spawn has returned.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    sigset_t mask;
    sigemptyset(&mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so without this the installer would inherit
    // such a setting for SIGPIPE.
    sigaddset(&defaults, SIGPIPE);
    // The mask and the default set take effect only because their flags are named here.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&setup.attributes, &mask);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // File actions run in the order they were added: 0 to 2 are already on /dev/null when
    // everything from 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    pid_t child = 0;
    // glibc reports a failed exec here, so no readiness marker is needed.
    const int error = posix_spawn(&child, path.constData(), &setup.actions, &setup.attributes, argv.data(), environ);
    // posix_spawn returns its error number and does not report it through errno.
    if (error != 0) {
        throw ProcessStartError(kHelperDidNotStart, error);
    }
}

QFuture<void> InstallerHandoff::launch(const QString& installerPath,
                                       const std::function<void(const QString&)>& status,
                                       const QString& updatesFolder) {
    status(QStringLiteral("Preparing installation…"));
    const QString program = programPath();
    // Drops the file name: "/opt/orvelle/studio" gives "/opt/orvelle", the folder that is probed
    // and then passed as the installation folder.
    const QString programFolder = QFileInfo(program).absolutePath();
    // No unattended elevation exists here: a system-wide installation is left to the user.
    if (!folderIsWritable(programFolder)) {
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error(kHelperDidNotStart)));
    }
    // Shared because both continuations below need it after launch has returned.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QStringList arguments =
        installerArguments(programFolder, updatesFolder, QCoreApplication::applicationPid(), program);
    const auto spawn = services_.spawn ? services_.spawn : spawnDetached;
    const auto shutdownChildren = services_.shutdownChildren;
    // The lambda copies `status`, `spawn` and the arguments, so the caller's objects need not
    // outlive this call. The autosave's future is not read, so a failed autosave does not stop the
    // installation.
    whenFutureEnds<void>(stepOrReady(services_.flushAutosave), &context_,
                         [=, this](QFuture<void>) {
                             status(QStringLiteral("Relaunching Orvelle…"));
                             try {
                                 spawn(installerPath, arguments);
                             } catch (...) {
                                 // The error travels through the future, and returning here leaves
                                 // the children running.
                                 promise->setException(std::current_exception());
                                 promise->finish();
                                 return;
                             }
                             // The returned future finishes only once the children have stopped,
                             // whatever the outcome of that step.
                             whenFutureEnds<void>(stepOrReady(shutdownChildren), &context_,
                                                  [promise](QFuture<void>) { promise->finish(); });
                         });
    return promise->future();
}

}  // namespace orvelle

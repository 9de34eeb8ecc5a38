/*
 * Checks where a billing session is kept: in the desktop's Secret Service when one answers,
 * otherwise in a plain JSON file. The first test starts its own session bus and keyring daemon,
 * points the environment at them, and follows a session from an old plain file into the keyring
 * and out again. The second points the bus address at nothing and expects the file to do the work.
 * The environment has to be changed before a store is used, since the address decides which
 * service is reached.
 */
#include "account/model/billing_session_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

#include "support/event_loop.h"
#include "support/test_folders.h"

namespace orvelle {
namespace {

// A private session bus with a Secret Service (gnome-keyring, its login keyring unlocked with a
// test password) for this test process only; none when the programs are missing. Ready once the
// service names a default collection: the daemon claims its bus name before it has read the
// password and made the login keyring, and a save before that has nowhere to go.
class PrivateKeyring {
public:
    // Starts the bus, reads its address, starts the keyring on that address, hands it the
    // password, then polls for a default collection. A step that fails returns early and leaves
    // ready_ false.
    PrivateKeyring(testing::ScopedEnvironment& environment, const QString& root) {
        const QString busProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringProgram = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        const QString callProgram = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
        if (busProgram.isEmpty() || keyringProgram.isEmpty() || callProgram.isEmpty()) {
            return;
        }
        // Set before anything is started, so the test can tell missing programs (skipped) from
        // daemons that did not come up (failed).
        installed_ = true;
        const QString runtime = root + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        // The runtime folder has to belong to its owner alone, as the XDG rules for
        // XDG_RUNTIME_DIR demand.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.set("XDG_RUNTIME_DIR", runtime);
        // Without forking, the bus stays a direct child that the destructor can kill, and it
        // prints its address on standard output, which is the line awaited next.
        bus_.start(busProgram, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!bus_.waitForStarted() || !testing::waitUntil([&] { return bus_.canReadLine(); }, 10000)) {
            return;
        }
        // The line read still ends in a newline, which must not become part of the address.
        const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
        environment.set("DBUS_SESSION_BUS_ADDRESS", address);
        QProcessEnvironment keyringEnvironment = QProcessEnvironment::systemEnvironment();
        keyringEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        keyring_.setProcessEnvironment(keyringEnvironment);
        // Staying in the foreground keeps this daemon a direct child too; with --unlock it reads
        // the password from its standard input.
        keyring_.start(keyringProgram, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                        QStringLiteral("--components=secrets")});
        if (!keyring_.waitForStarted()) {
            return;
        }
        keyring_.write("orvelle-test-password");
        // The end of input tells the daemon that the password is complete.
        keyring_.closeWriteChannel();
        ready_ = testing::waitUntil([&] { return hasDefaultCollection(callProgram); }, 15000);
    }

    ~PrivateKeyring() {
        // The keyring goes before the bus it is connected to. Waiting after the kill means neither
        // QProcess is destroyed while its program still runs.
        for (QProcess* process : {&keyring_, &bus_}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    bool installed() const { return installed_; }
    // What the daemons said, for a failure's message.
    QString output() {
        // Reading empties the buffers, so a second call returns just what came since. The last
        // gdbus answer is added because it shows which step the polling was stuck on.
        return QString::fromUtf8(bus_.readAllStandardError() + keyring_.readAllStandardOutput() +
                                 keyring_.readAllStandardError()) + lastCall_;
    }
    bool ready() const { return ready_; }

private:
    // One method call on the private bus; what it answered, or none when it failed.
    std::optional<QByteArray> call(const QString& callProgram, const QString& destination, const QString& object,
                                   const QString& method, const QString& argument) {
        QProcess call;
        call.start(callProgram, {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                 destination, QStringLiteral("--object-path"), object, QStringLiteral("--method"),
                                 method, argument});
        // A call that hangs counts as a failed one after 5 seconds, and the enclosing poll tries
        // again.
        if (!call.waitForFinished(5000)) {
            return std::nullopt;
        }
        // Both streams are joined so that gdbus's error text reaches lastCall_ as well.
        const QByteArray said = call.readAllStandardOutput() + call.readAllStandardError();
        lastCall_ = QString::fromUtf8(said);
        return call.exitCode() == 0 ? std::optional<QByteArray>(said) : std::nullopt;
    }

    // Asked only once our daemon owns the service's name: a call to the name before that would
    // have the bus start a second daemon of its own, without the password, which then wins.
    bool hasDefaultCollection(const QString& callProgram) {
        const std::optional<QByteArray> owned =
            call(callProgram, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("org.freedesktop.secrets"));
        // gdbus prints the reply as a tuple, "(true,)" or "(false,)", so the word is searched for
        // rather than compared.
        if (!owned || !owned->contains("true")) {
            return false;
        }
        const std::optional<QByteArray> alias =
            call(callProgram, QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                 QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"), QStringLiteral("default"));
        // The service answers with the path "/" when no collection has the alias; a real one has a
        // path such as /org/freedesktop/secrets/collection/login.
        return alias && alias->contains("/collection/");
    }

    QProcess bus_;
    QProcess keyring_;
    QString lastCall_;
    bool installed_ = false;
    bool ready_ = false;
};

TEST(SecretServiceSessionStore, KeepsTheSessionInTheKeyringAndMovesAnOldPlainFileThere) {
    testing::ScopedUserFolders folders;
    testing::ScopedEnvironment environment;
    // Declared after the folders and the environment, so the daemons are stopped before either of
    // those is undone.
    PrivateKeyring keyring(environment, folders.root());
    if (!keyring.installed()) {
        GTEST_SKIP() << "no dbus-daemon, gnome-keyring-daemon or gdbus (scripts/bootstrap installs them)";
    }
    ASSERT_TRUE(keyring.ready()) << "the private Secret Service did not come up with a default collection: "
                                 << keyring.output().toStdString();
    // The probe uses the same name as the store below but has no file behind it, so it shows what
    // the keyring itself holds.
    SecretServiceSessionStore probe(QStringLiteral("orvelle_test_session"));
    EXPECT_EQ(probe.load(), std::nullopt) << "a fresh keyring holds no session";

    const QString file = folders.root() + QStringLiteral("/billing_session.json");
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write(R"({"accessToken":"old"})");
    plain.close();
    // The keyring is still empty here, so the first load has to come from the file.
    PreferredBillingSessionStore store(std::make_unique<SecretServiceSessionStore>(QStringLiteral("orvelle_test_session")),
                                       std::make_unique<FileBillingSessionStore>(file));
    EXPECT_EQ(store.load(), QByteArray(R"({"accessToken":"old"})")) << "an earlier run's plain file is read";

    store.save(QByteArray(R"({"accessToken":"new"})"));
    EXPECT_FALSE(QFileInfo::exists(file)) << "no plain copy stays beside the keyring";
    // Read through the probe, this proves that the new session went to the keyring and not just
    // back through the store.
    EXPECT_EQ(probe.load(), QByteArray(R"({"accessToken":"new"})"));
    EXPECT_EQ(store.load(), QByteArray(R"({"accessToken":"new"})"));

    store.remove();
    EXPECT_EQ(probe.load(), std::nullopt);
    EXPECT_EQ(store.load(), std::nullopt);
}

TEST(SecretServiceSessionStore, WithoutASessionBusTheFileKeepsTheSession) {
    testing::ScopedUserFolders folders;
    testing::ScopedEnvironment environment;
    // A well-formed address with no socket behind it, so connecting fails even on a desktop with a
    // running keyring.
    environment.set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/orvelle-test-bus"));
    EXPECT_THROW(SecretServiceSessionStore().load(), SecretServiceUnavailable);
    const QString file = folders.root() + QStringLiteral("/billing_session.json");
    PreferredBillingSessionStore store(std::make_unique<SecretServiceSessionStore>(),
                                       std::make_unique<FileBillingSessionStore>(file));
    EXPECT_EQ(store.load(), std::nullopt);
    store.save(QByteArray("{\"accessToken\":\"t\"}"));
    EXPECT_EQ(store.load(), QByteArray("{\"accessToken\":\"t\"}"));
    // The mask keeps the read bits of group and others; an empty result means neither can read the
    // session.
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    store.remove();
    EXPECT_FALSE(QFileInfo::exists(file));
}

}  // namespace
}  // namespace orvelle

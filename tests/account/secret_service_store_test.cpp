#include "account/model/billing_session_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "support/event_loop.h"
#include "support/test_folders.h"

namespace orvelle {
namespace {

// A private session bus with a Secret Service (gnome-keyring, its login keyring unlocked with a
// test password) for this test process only; none when the programs are missing.
class PrivateKeyring {
public:
    PrivateKeyring(testing::ScopedEnvironment& environment, const QString& root) {
        const QString busProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringProgram = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (busProgram.isEmpty() || keyringProgram.isEmpty()) {
            return;
        }
        const QString runtime = root + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.set("XDG_RUNTIME_DIR", runtime);
        bus_.start(busProgram, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!bus_.waitForStarted() || !testing::waitUntil([&] { return bus_.canReadLine(); }, 10000)) {
            return;
        }
        const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
        environment.set("DBUS_SESSION_BUS_ADDRESS", address);
        QProcessEnvironment keyringEnvironment = QProcessEnvironment::systemEnvironment();
        keyringEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        keyring_.setProcessEnvironment(keyringEnvironment);
        keyring_.start(keyringProgram, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                        QStringLiteral("--components=secrets")});
        if (!keyring_.waitForStarted()) {
            return;
        }
        keyring_.write("orvelle-test-password");
        keyring_.closeWriteChannel();
        ready_ = true;
    }

    ~PrivateKeyring() {
        for (QProcess* process : {&keyring_, &bus_}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    bool ready() const { return ready_; }

private:
    QProcess bus_;
    QProcess keyring_;
    bool ready_ = false;
};

// Disabled: the private gnome-keyring refuses the save (no default collection yet), so the
// session goes to the file; under study.
TEST(SecretServiceSessionStore, DISABLED_KeepsTheSessionInTheKeyringAndMovesAnOldPlainFileThere) {
    testing::ScopedUserFolders folders;
    testing::ScopedEnvironment environment;
    PrivateKeyring keyring(environment, folders.root());
    if (!keyring.ready()) {
        GTEST_SKIP() << "no dbus-daemon or gnome-keyring-daemon";
    }
    SecretServiceSessionStore probe(QStringLiteral("orvelle_test_session"));
    // The service answers once its daemon has claimed the bus name.
    const bool answers = testing::waitUntil([&] {
        try {
            probe.load();
            return true;
        } catch (const SecretServiceUnavailable&) {
            return false;
        }
    }, 10000);
    if (!answers) {
        GTEST_SKIP() << "the Secret Service did not answer";
    }

    const QString file = folders.root() + QStringLiteral("/billing_session.json");
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write(R"({"accessToken":"old"})");
    plain.close();
    PreferredBillingSessionStore store(std::make_unique<SecretServiceSessionStore>(QStringLiteral("orvelle_test_session")),
                                       std::make_unique<FileBillingSessionStore>(file));
    EXPECT_EQ(store.load(), QByteArray(R"({"accessToken":"old"})")) << "an earlier run's plain file is read";

    store.save(QByteArray(R"({"accessToken":"new"})"));
    EXPECT_FALSE(QFileInfo::exists(file)) << "no plain copy stays beside the keyring";
    EXPECT_EQ(probe.load(), QByteArray(R"({"accessToken":"new"})"));
    EXPECT_EQ(store.load(), QByteArray(R"({"accessToken":"new"})"));

    store.remove();
    EXPECT_EQ(probe.load(), std::nullopt);
    EXPECT_EQ(store.load(), std::nullopt);
}

TEST(SecretServiceSessionStore, WithoutASessionBusTheFileKeepsTheSession) {
    testing::ScopedUserFolders folders;
    testing::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/orvelle-test-bus"));
    EXPECT_THROW(SecretServiceSessionStore().load(), SecretServiceUnavailable);
    const QString file = folders.root() + QStringLiteral("/billing_session.json");
    PreferredBillingSessionStore store(std::make_unique<SecretServiceSessionStore>(),
                                       std::make_unique<FileBillingSessionStore>(file));
    EXPECT_EQ(store.load(), std::nullopt);
    store.save(QByteArray("{\"accessToken\":\"t\"}"));
    EXPECT_EQ(store.load(), QByteArray("{\"accessToken\":\"t\"}"));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    store.remove();
    EXPECT_FALSE(QFileInfo::exists(file));
}

}  // namespace
}  // namespace orvelle

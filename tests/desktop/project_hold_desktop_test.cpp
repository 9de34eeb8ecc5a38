// Several windows of the real `orvelle` on one user's folders, under openbox: the first reopens
// the latest project and holds it; a second window started beside it leaves that hold alone; a
// window that is killed leaves its hold behind for the next start to take over; and a window
// closed normally lets go of its project.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include "desktop/served_studio.h"
#include "support/test_http_server.h"

namespace orvelle::testing {
namespace {

constexpr QSize kHoldScreen{1600, 900};

// The process id written in a lock file, or none while there is none.
std::optional<qint64> holderOf(const QString& lockFile) {
    QFile file(lockFile);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const qint64 pid = file.readLine().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(pid) : std::nullopt;
}

TEST(ProjectHoldDesktop, AProjectStaysWithTheWindowThatHasItOpen) {
    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{204}; });
    ServedStudio studio(service.baseUrl(), kHoldScreen, QStringLiteral("project_hold"));
    const QString projects = studio.projectsFolder();
    ASSERT_TRUE(QDir().mkpath(projects));
    const QString main = projects + QStringLiteral("/ride.json");
    const QByteArray saved = R"({"projectId":"ride","name":"Ride","assets":[],"timeline":{}})";
    {
        QFile file(main);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(saved);
    }
    const QString lock = main + QStringLiteral(".lock");

    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    const qint64 first = studio.program().process().processId();
    ASSERT_TRUE(waitUntil([&] { return holderOf(lock) == first; }, 60000))
        << "the first window's start-up reopen did not hold the latest project";

    {
        StudioProcess second(studio.session(), studio.shots());
        ASSERT_TRUE(waitUntil([&] {
            int shown = 0;
            for (const ShownWindow& window : studio.session().windows()) {
                shown += window.title == QLatin1String("Orvelle") && window.rect.width() >= 640 ? 1 : 0;
            }
            return shown >= 2 || second.process().state() == QProcess::NotRunning;
        }, 60000));
        ASSERT_EQ(second.process().state(), QProcess::Running);
        second.process().terminate();
        ASSERT_TRUE(second.process().waitForFinished(60000));
        EXPECT_EQ(second.process().exitCode(), 0);
    }
    EXPECT_EQ(holderOf(lock), first);

    // Killed, the first window leaves its lock; the next start takes the project over.
    studio.program().process().kill();
    ASSERT_TRUE(studio.program().process().waitForFinished(30000));
    EXPECT_EQ(holderOf(lock), first);
    StudioProcess third(studio.session(), studio.shots());
    const qint64 thirdPid = third.process().processId();
    ASSERT_TRUE(waitUntil([&] { return holderOf(lock) == thirdPid; }, 60000))
        << "the lock of the killed window was not taken over";

    // Closed normally, it lets go; nothing was written over the project meanwhile.
    third.process().terminate();
    ASSERT_TRUE(third.process().waitForFinished(60000));
    EXPECT_FALSE(QFileInfo::exists(lock));
    QFile file(main);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved);
}

}  // namespace
}  // namespace orvelle::testing

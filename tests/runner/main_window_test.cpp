#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "channels/method_channel.h"
#include "main/diagnostics_session.h"
#include "main/main_window.h"
#include "support/event_loop.h"
#include "support/test_folders.h"

using namespace orvelle::channels;
using namespace orvelle::runner;
using orvelle::testing::waitUntil;

namespace {

using Log = std::vector<std::string>;

// Plays the application inside the window and notes what happens to it.
class RecordingApplication final : public AppInstance {
public:
    // Copies the launch data, because detach needs the messenger long after the start call has
    // returned. The log is only referenced and must outlive the application, whose destructor
    // still writes to it.
    RecordingApplication(Log& log, const AppLaunch& launch) : log_(log), launch_(launch) {}
    ~RecordingApplication() override { log_.push_back("application destroyed"); }
    void detach() override {
        // The poster is looked at when detach is called, so the logged text itself tells whether
        // the order was right.
        log_.push_back(launch_.messenger->poster().isCleared() ? "application detached after the poster was cleared"
                                                               : "application detached too early");
    }

private:
    Log& log_;
    AppLaunch launch_;
};

class RecordingService final : public WindowService {
public:
    RecordingService(Log& log, std::string name, UiThreadPoster& poster)
        : log_(log), name_(std::move(name)), poster_(poster) {}
    ~RecordingService() override { log_.push_back(name_ + " destroyed"); }
    // A shutdown that comes before the poster is cleared gets a different text, which makes the
    // log comparison fail.
    void shutDown() override { log_.push_back(name_ + (poster_.isCleared() ? " shut down" : " shut down too early")); }

private:
    Log& log_;
    std::string name_;
    UiThreadPoster& poster_;
};

// The folder is declared before the session that is built from its path, and so is also removed
// after it. The tests keep their windows as local variables, which die before the log and session
// that the callbacks use.
struct MainWindowTest : ::testing::Test {
    orvelle::testing::TempFolder folder;
    DiagnosticsSession session{folder.stdPath(QStringLiteral("diagnostics"))};
    Log log;
    std::optional<AppLaunch> launched;

    MainWindowServices services(bool applicationStarts = true) {
        MainWindowServices result;
        result.writeStage = [this](SessionStage stage) {
            log.push_back("stage " + std::string(sessionStageName(stage)));
            session.writeStage(stage);
        };
        result.startApplication = [this, applicationStarts](const AppLaunch& launch) -> std::unique_ptr<AppInstance> {
            // Recorded before the outcome is decided, so the launch data is available even when
            // the start is made to fail.
            launched = launch;
            if (!applicationStarts) {
                return nullptr;
            }
            return std::make_unique<RecordingApplication>(log, launch);
        };
        // Builds a factory that makes a service with the given name. The name is copied into the
        // inner function, which runs after this call has ended.
        const auto serviceNamed = [this](std::string name) {
            return [this, name](const WindowServiceContext& context) -> std::unique_ptr<WindowService> {
                return std::make_unique<RecordingService>(log, name, context.poster);
            };
        };
        result.makeNativePreviewBridge = serviceNamed("360 bridge");
        result.makeCompositionPreview = serviceNamed("composition preview");
        return result;
    }

    // Cuts the stage out of the raw line instead of parsing it. The searched text is 9 characters
    // long, so adding 9 lands on the first letter of the value, and the next quote ends it. This
    // relies on the record having no space after the colon. A record that cannot be opened gives
    // an empty string.
    std::string recordedStage() const {
        QFile record(QString::fromStdString(session.recordPath()));
        if (!record.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QByteArray line = record.readAll();
        const qsizetype start = line.indexOf("\"stage\":\"") + 9;
        return line.mid(start, line.indexOf('"', start) - start).toStdString();
    }
};

}  // namespace

TEST_F(MainWindowTest, ClosingTearsDownInOrderAfterClearingThePoster) {
    MainWindow window(services(), {QStringLiteral("--flag"), QStringLiteral("two words")}, QStringLiteral("/opt/data"));
    ASSERT_TRUE(window.createWindow(QPoint(10, 10), QSize(968, 668)));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Orvelle");
    EXPECT_EQ(window.size(), QSize(968, 668));
    ASSERT_TRUE(launched);
    EXPECT_EQ(launched->arguments, QStringList({QStringLiteral("--flag"), QStringLiteral("two words")}));
    EXPECT_EQ(launched->dataFolder, "/opt/data");
    EXPECT_EQ(launched->hostWidget, window.centralWidget());
    EXPECT_EQ(launched->messenger, &window.messenger());
    EXPECT_TRUE(window.messenger().hasHandler(ChannelSide::native, "orvelle/menu"));
    EXPECT_TRUE(window.messenger().hasHandler(ChannelSide::native, "orvelle/diagnostics"));
    // Creating the window reports no stage by itself, so the log checked after closing holds
    // teardown entries alone.
    EXPECT_TRUE(log.empty());

    window.close();
    // Waits for the last entry of the teardown, because the list can be compared only when it is
    // complete.
    ASSERT_TRUE(waitUntil([&] { return !log.empty() && log.back() == "stage window_destroyed"; }));
    // The application is detached first but destroyed last, after both services are gone. Each
    // service is shut down and destroyed before the next one's turn, the composition preview ahead
    // of the 360 bridge.
    EXPECT_EQ(
        log, (Log{"application detached after the poster was cleared", "stage stopping_bridges",
                  "composition preview shut down", "composition preview destroyed", "360 bridge shut down",
                  "360 bridge destroyed", "stage stopping_engine", "application destroyed", "stage window_destroyed"}));
    EXPECT_EQ(recordedStage(), "window_destroyed");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.centralWidget(), nullptr);
    // The messenger outlives the teardown, but the window's channels must have taken their
    // handlers off it.
    EXPECT_FALSE(window.messenger().hasHandler(ChannelSide::native, "orvelle/menu"));
    EXPECT_FALSE(window.messenger().hasHandler(ChannelSide::native, "orvelle/diagnostics"));

    // Work that a thread finishes after the window closed is dropped without harm.
    std::atomic<bool> posted{true};
    // The flag for posting starts as true and this one as false, so the first check passes only if
    // post really refused the work. Draining the events afterwards gives wrongly accepted work the
    // chance to run and be noticed.
    bool ran = false;
    std::thread late([&] { posted = window.poster().post([&] { ran = true; }); });
    late.join();
    orvelle::testing::drainEvents();
    EXPECT_FALSE(posted);
    EXPECT_FALSE(ran);

    // Tearing down again (as the entry and the destructor do) changes nothing.
    const Log before = log;
    // The log is compared as a whole, so a repeated stage or a second shutdown would be caught.
    window.destroyWindow();
    EXPECT_EQ(log, before);
}

TEST_F(MainWindowTest, AnApplicationThatCannotStartStillTearsDownWithItsStages) {
    MainWindow window(services(false), {}, QString());
    EXPECT_FALSE(window.createWindow(QPoint(10, 10), QSize(640, 480)));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.messenger().hasHandler(ChannelSide::native, "orvelle/menu"));
    window.destroyWindow();
    // All three stages are still reported, but there are no lines from the application or the
    // services, whose destructors would have logged.
    EXPECT_EQ(log, (Log{"stage stopping_bridges", "stage stopping_engine", "stage window_destroyed"}));
}

TEST_F(MainWindowTest, CheckForUpdatesIsOneMenuCommandSentOnceToTheApplication) {
    MainWindow window(services(), {}, QString());
    ASSERT_TRUE(window.createWindow(QPoint(10, 10), QSize(640, 480)));
    int updateItems = 0;
    // Searches all actions below the menu bar, however deeply nested, so a second copy in another
    // menu is counted too.
    for (const QAction* action : window.menuBar()->findChildren<QAction*>()) {
        updateItems += action->text() == QStringLiteral("Check for Updates...") ? 1 : 0;
    }
    EXPECT_EQ(updateItems, 1);
    ASSERT_TRUE(window.checkForUpdatesAction());

    MethodChannel application(window.messenger(), ChannelSide::application, "orvelle/menu");
    std::vector<MethodCall> received;
    application.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        received.push_back(call);
        result->success();
    });
    window.checkForUpdatesAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
    // The wait above ends at the first call. Draining what is left lets a duplicate arrive before
    // the count is checked.
    orvelle::testing::drainEvents();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "checkForUpdates");
    EXPECT_TRUE(received[0].arguments.isNull());
}

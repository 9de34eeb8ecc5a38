#include "main/main_window_manager.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <stdexcept>

#include "channels/window_manager.h"
#include "main/main_window.h"
#include "main/model/window_presentation.h"
#include "support/event_loop.h"

using namespace orvelle::channels;
using namespace orvelle::runner;
using orvelle::testing::waitUntil;

namespace {

class IdleApplication final : public AppInstance {
public:
    void detach() override {}
};

// Sets only the start function. The other services keep their default values, so the window has to
// work without them.
MainWindowServices servicesStarting(std::function<std::unique_ptr<AppInstance>(const AppLaunch&)> start) {
    MainWindowServices services;
    services.startApplication = std::move(start);
    return services;
}

struct ListenerLog final : WindowListener {
    std::vector<std::string> events;
    void onWindowEnterFullScreen() override { events.push_back("enter"); }
    void onWindowLeaveFullScreen() override { events.push_back("leave"); }
    void onWindowClose() override { events.push_back("close"); }
};

TEST(MainWindowManager, PresentationBringsAMaximisedOrFullScreenWindowBackBeforeSizing) {
    const orvelle::LaunchWindowOptions options{QSizeF(1248, 648), true, QSizeF(1024, 640)};
    for (const Qt::WindowState leftBehind : {Qt::WindowMaximized, Qt::WindowFullScreen, Qt::WindowMinimized}) {
        // A new window for each state, so nothing carries over from the round before.
        MainWindow window(servicesStarting([](const AppLaunch&) { return std::make_unique<IdleApplication>(); }), {},
                          QString());
        // 800x600 differs from the wanted size and is below the wanted minimum, so the sizes
        // checked later can only come from the launch options.
        ASSERT_TRUE(window.createWindow(QPoint(0, 0), QSize(800, 600)));
        window.setWindowState(leftBehind);
        // Lets the state change arrive before presentWindow has to undo it.
        QApplication::processEvents();

        orvelle::presentWindow(window.windowManager(), options);
        QApplication::processEvents();
        EXPECT_FALSE(window.isMaximized()) << leftBehind;
        EXPECT_FALSE(window.isFullScreen()) << leftBehind;
        EXPECT_FALSE(window.isMinimized()) << leftBehind;
        EXPECT_EQ(window.size(), QSize(1248, 648)) << leftBehind;
        EXPECT_EQ(window.minimumSize(), QSize(1024, 640)) << leftBehind;
        EXPECT_TRUE(window.isVisible());
        window.destroyWindow();
    }
}

TEST(MainWindowManager, InterceptedCloseReachesTheListenersAndDestroyTearsDown) {
    MainWindow window(servicesStarting([](const AppLaunch&) { return std::make_unique<IdleApplication>(); }), {},
                      QString());
    ASSERT_TRUE(window.createWindow(QPoint(0, 0), QSize(800, 600)));
    ListenerLog listener;
    auto& manager = window.windowManager();
    manager.addListener(&listener);
    manager.setPreventClose(true);

    window.close();
    EXPECT_TRUE(window.isVisible()) << "the application decides when the window goes";
    window.showFullScreen();
    // Entering must be handled before leaving is asked for, or the two changes could merge and
    // yield no events.
    QApplication::processEvents();
    window.showNormal();
    QApplication::processEvents();
    EXPECT_EQ(listener.events, (std::vector<std::string>{"close", "enter", "leave"}));

    // Destroying goes ahead although closing is still prevented, and a second request must do no
    // harm.
    manager.destroy();
    manager.destroy();
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible() && window.centralWidget() == nullptr; }));
    // The listener is declared after the window and so dies first; it is removed while both still
    // exist.
    manager.removeListener(&listener);
}

TEST(MainWindowManager, AnApplicationThatFailsToStartSaysWhy) {
    MainWindow window(servicesStarting([](const AppLaunch&) -> std::unique_ptr<AppInstance> {
                          throw std::runtime_error("playback engine: initialising the player core: error");
                      }),
                      {}, QString());
    // The exception must not escape createWindow: it becomes a false result, and its text is kept
    // for startFailure.
    EXPECT_FALSE(window.createWindow(QPoint(0, 0), QSize(800, 600)));
    EXPECT_EQ(window.startFailure(), "playback engine: initialising the player core: error");
    window.destroyWindow();
}

}  // namespace

// The native "Check for Updates..." command: one check, then the dialog that says what it found.
#include "updates/model/update_menu_command.h"
#include <QCryptographicHash>

#include "update_fixture.h"

namespace orvelle {
namespace {

using testing::TestHttpServer;

// Fixture for the menu command: it swaps the handoff's spawn callback for one that records the
// program name, so a test can count launches without running an installer. `run` drives one
// command to its end and returns the dialogs it raised, in order.
class UpdateMenuCommandTest : public testing::UpdateStateTest {
protected:
    UpdateStateOptions options() override {
        UpdateStateOptions options = UpdateStateTest::options();
        options.handoff.spawn = [this](const QString& program, const QStringList&) { spawned_.push_back(program); };
        return options;
    }

    // The dialogs the command showed, as "title: message".
    std::vector<QString> run(UpdateState& state) {
        std::vector<QString> shown;
        // The callback writes to the local `shown` by reference, so the wait has to last until the
        // command has finished. It hands back a future that is already done, as if the user had
        // closed the dialog at once.
        testing::awaitFuture(handleCheckForUpdates(state, [&shown](const QString& title, const QString& message) {
            shown.push_back(title + QStringLiteral(": ") + message);
            return QtFuture::makeReadyFuture();
        }));
        return shown;
    }

    std::vector<QString> spawned_;
};

// The rows share one fixture, so `spawned_` and `exitCodes_` add up over the whole table and are
// checked once, after the loop.
TEST_F(UpdateMenuCommandTest, SaysWhatTheCheckFound) {
    const std::string installer = "#!/bin/sh\n";
    struct Row {
        const char* name;
        std::function<void()> arrange;
        QString dialog;
    };
    const std::vector<Row> rows = {
        {"offline before any status",
         [this] { baseUrl_ = QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort()); },
         QStringLiteral("Update Check Failed: Could not reach the update service. Check your connection and try "
                        "again.")},
        {"up to date with the latest named",
         [this] { answerStatus({{"updateAvailable", false}, {"latestVersion", "1.2.0"}}); },
         QStringLiteral("You Are Up To Date: Orvelle v1.2.0 is the latest available release.")},
        {"up to date without a latest version", [this] { answerStatus({{"updateAvailable", false}}); },
         QStringLiteral("You Are Up To Date: Orvelle v1.2.0 is the latest available release.")},
        {"a newer release that cannot be installed", [this] { answerStatus({{"updateAvailable", true}}); },
         QStringLiteral("Update Failed: Installer download URL is missing for this release.")},
        {"a newer release installed",
         [this, installer] {
             // Built when the row is arranged, since the download address needs the server's base
             // URL. Size and digest come from the same string the server hands out, here 10 bytes,
             // so the download matches what the status promises.
             const std::string status =
                 Json{{"updateAvailable", true},
                      {"latestVersion", "1.3.0"},
                      {"installer",
                       {{"downloadUrl", (server_.baseUrl() + QStringLiteral("/installer")).toStdString()},
                        {"fileName", "orvelle-1.3.0.run"},
                        {"sizeBytes", installer.size()},
                        {"sha256", QCryptographicHash::hash(QByteArray::fromStdString(installer),
                                                            QCryptographicHash::Sha256)
                                       .toHex()
                                       .toStdString()}}}}
                     .dump();
             // One handler serves both requests: `/installer` gets the script, any other path the
             // status. It captures copies because `status` ends with this lambda while requests
             // come later.
             server_.setHandler([status, installer](const TestHttpServer::Request& request) {
                 return testing::jsonReply(200, request.path == "/installer" ? installer : status);
             });
         },
         QStringLiteral("Update Started: Installer opened. Complete installation and relaunch Orvelle.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Undoes the dead port of the offline row, which would otherwise carry over to the rows
        // after it.
        baseUrl_.clear();
        row.arrange();
        UpdateState& state = startedState();
        // Comparing the whole list also proves that the command showed exactly one dialog.
        EXPECT_EQ(run(state), std::vector<QString>{row.dialog});
    }
    // Only the last row reaches the launch, so one from any other row would push this count above
    // one.
    EXPECT_EQ(spawned_.size(), 1u);
    EXPECT_EQ(exitCodes_, std::vector<int>{0});
}

// With a status already held, the failed check shows no failure dialog, unlike the offline row
// above, which has no status to fall back on. The error stays readable on the state.
TEST_F(UpdateMenuCommandTest, AFailedCheckAfterAGoodOneActsOnTheLastStatus) {
    answerStatus({{"updateAvailable", false}, {"latestVersion", "1.2.0"}});
    UpdateState& state = startedState();
    // Queued after `startedState()`, whose own check would otherwise use up the 500 and leave no
    // good status behind.
    server_.enqueue(testing::jsonReply(500, "{}"));
    EXPECT_EQ(run(state), std::vector<QString>{
                              QStringLiteral("You Are Up To Date: Orvelle v1.2.0 is the latest available release.")});
    EXPECT_EQ(state.errorMessage(), QStringLiteral("Update service returned HTTP 500. Please try again."));
}

}  // namespace
}  // namespace orvelle

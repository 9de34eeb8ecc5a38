// Installing an offered release against a real update service on 127.0.0.1: a test-made shell
// installer is downloaded, verified, made executable and started in a session of its own, and
// every way a download can be wrong leaves neither an installer nor a temporary file behind.
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/model/failure_errors.h"
#include "support/recording_url_handler.h"
#include "updates/model/installer_files.h"
#include "update_fixture.h"

namespace orvelle {
namespace {

using testing::TestHttpServer;
using namespace std::chrono_literals;

// Writes its arguments, one a line, to "marker.txt" beside itself.
const std::string kInstaller =
    "#!/bin/sh\n"
    "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > \"$(dirname \"$0\")/marker.txt\"\n";

// The digest as 64 lower-case hexadecimal digits, the form in which the offers state it.
std::string sha256Of(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Keeps only the nine permission bits, dropping the file type, so that files and folders can both
// be compared with a plain octal mode such as 0700.
unsigned modeOf(const QString& path) {
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 0777;
}

// Creates the file with its folders and, when an age is given, dates it that far into the past, so
// tests can set the order of installers without waiting. It returns void because gtest's ASSERT
// macros need that; a failed one leaves this helper only, not the calling test.
void writeFile(const QString& path, const std::string& bytes, std::chrono::seconds age = 0s) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    file.close();
    if (age > 0s) {
        const QDateTime when = QDateTime::currentDateTime().addSecs(-age.count());
        // The time is set in a second step, after the content has been written and closed, since a
        // later write would renew it. ReadWrite opens the file without emptying it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(when, QFileDevice::FileModificationTime);
        file.close();
    }
}

// What the server offers: the installer's description in the status, and what the download sends.
struct Offer {
    Json installer = Json::object();  // "downloadUrl" filled in when missing
    TestHttpServer::Reply download;
};

// Lets a test serve an offer, install it and read back what happened. The handoff's steps are
// recorded in order in steps_, while the download, the verification and the start of the installer
// are the real ones.
class UpdateInstallTest : public testing::UpdateStateTest {
protected:
    // Overrides the base's options, so startedState() without arguments uses these recording
    // callbacks. Tests that need another outcome take this result and replace single callbacks in
    // it.
    UpdateStateOptions options() override {
        UpdateStateOptions options = UpdateStateTest::options();
        options.handoff.flushAutosave = [this] {
            steps_.push_back("flush");
            return QtFuture::makeReadyFuture();
        };
        options.handoff.shutdownChildren = [this] {
            steps_.push_back("shutdown");
            return QtFuture::makeReadyFuture();
        };
        // Records the step and then really starts the program, so the marker file proves that the
        // installer ran and with which arguments.
        options.handoff.spawn = [this](const QString& program, const QStringList& arguments) {
            steps_.push_back("spawn");
            spawnedProgram_ = program;
            InstallerHandoff::spawnDetached(program, arguments);
        };
        // Stands in for leaving the program: the test process carries on and only the code is
        // kept.
        options.exitCallback = [this](int code) {
            steps_.push_back("exit");
            exitCodes_.push_back(code);
        };
        return options;
    }

    // The right installer, its size and digest as the release states them.
    static Offer rightOffer(const std::string& fileName = "orvelle-1.3.0.run") {
        Offer offer;
        // The download address is left out because this function is static and cannot know the
        // server's port; serve() fills it in.
        offer.installer = {{"fileName", fileName},
                           {"sizeBytes", kInstaller.size()},
                           {"sha256", sha256Of(kInstaller)}};
        offer.download = testing::jsonReply(200, kInstaller);
        offer.download.contentType = "application/octet-stream";
        return offer;
    }

    void serve(Offer offer) {
        // An address the test has set itself is kept, which is how a row can point the download at
        // another host.
        if (!offer.installer.contains("downloadUrl")) {
            offer.installer["downloadUrl"] = (server_.baseUrl() + QStringLiteral("/downloads/installer")).toStdString();
        }
        const std::string status = Json{{"updateAvailable", true},
                                        {"latestVersion", "1.3.0"},
                                        {"channel", "prod"},
                                        {"platform", "linux"},
                                        {"installer", offer.installer}}
                                       .dump();
        // Answers the two paths an installation uses and gives 404 for others. The status text and
        // the reply are copied into the handler, which is still called after the offer is gone.
        server_.setHandler([status, download = offer.download](const TestHttpServer::Request& request) {
            if (request.path == "/api/desktop/updates/status") {
                return testing::jsonReply(200, status);
            }
            return request.path == "/downloads/installer" ? download : TestHttpServer::Reply{404};
        });
    }

    // The installation's outcome, with every install status it showed on the way.
    bool install(UpdateState& state) {
        // The signal can come again while the status is unchanged, so a status equal to the last
        // one recorded is skipped and the list holds one entry per stage. It is not emptied
        // between installations.
        QObject::connect(&state, &UpdateState::changed, [this, &state] {
            if (state.installStatus() && (statuses_.empty() || statuses_.back() != *state.installStatus())) {
                statuses_.push_back(*state.installStatus());
            }
        });
        return testing::awaitFuture(state.installUpdate());
    }

    // The installer script writes beside itself, so this path exists only once an installer has
    // been run from the updates folder.
    QString marker() const { return updatesFolder() + QStringLiteral("/marker.txt"); }

    std::vector<std::string> steps_;
    QString spawnedProgram_;
    std::vector<QString> statuses_;
};

TEST_F(UpdateInstallTest, AVerifiedInstallerIsStartedWithItsArgumentsAfterTheAutosave) {
    // An installer from an earlier release, dated 10 seconds back so that it is clearly older than
    // the new download and has to be pruned.
    writeFile(updatesFolder() + QStringLiteral("/orvelle-1.2.0.run"), "older", 10s);
    serve(rightOffer());
    UpdateState& state = startedState();
    ASSERT_TRUE(state.status());

    EXPECT_TRUE(install(state));

    const QString installer = updatesFolder() + QStringLiteral("/orvelle-1.3.0.run");
    EXPECT_EQ(spawnedProgram_, installer);
    // The installer runs as a process of its own, so its output appears at some later moment. The
    // shell creates the marker before it writes to it; waiting for eight line ends, one for each
    // argument, avoids reading a partial file.
    ASSERT_TRUE(testing::waitUntil([&] {
        QFile file(marker());
        return file.open(QIODevice::ReadOnly) && file.readAll().count('\n') == 8;
    }));
    QFile file(marker());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList arguments = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(arguments, (QStringList{QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                                      QStringLiteral("/NORESTART"), QStringLiteral("/CLOSEAPPLICATIONS"),
                                      QStringLiteral("/DIR=") + programFolder(),
                                      QStringLiteral("/LOG=") + updatesFolder() + QStringLiteral("/installer-setup.log"),
                                      QStringLiteral("/PARENTPID=%1").arg(::getpid()),
                                      QStringLiteral("/RELAUNCH=") + programFolder() + QStringLiteral("/orvelle")}));
    // The installer starts before the children stop, so a start that fails leaves them running.
    EXPECT_EQ(steps_, (std::vector<std::string>{"flush", "spawn", "shutdown", "exit"}));
    // The program asks to exit exactly once, with code 0, and only as the last of the steps.
    EXPECT_EQ(exitCodes_, std::vector<int>{0});
    EXPECT_EQ(statuses_, (std::vector<QString>{QStringLiteral("Downloading installer…"),
                                               QStringLiteral("Verifying installer…"),
                                               QStringLiteral("Preparing installation…"),
                                               QStringLiteral("Relaunching Orvelle…")}));
    EXPECT_EQ(state.downloadProgress(), 1.0);
    EXPECT_FALSE(state.isInstalling());
    EXPECT_FALSE(state.errorMessage());
    // Mode 0700 lets the owner alone read, write and run the installer, and the folder around it
    // is closed to other users in the same way.
    EXPECT_EQ(modeOf(installer), 0700u);
    EXPECT_EQ(modeOf(updatesFolder()), 0700u);
    // The setup log is passed as an argument but is not listed, because the test's script writes
    // nothing except its marker.
    EXPECT_EQ(updatesFiles(), (QStringList{QStringLiteral("marker.txt"), QStringLiteral("orvelle-1.3.0.run")}))
        << "the older installer is pruned, no temporary file stays";
    const Json release{{"latest_version", "1.3.0"}, {"channel", "prod"}, {"platform", "linux"}};
    EXPECT_EQ(onlyEvent("update_auto_install_started"), release);
    EXPECT_EQ(onlyEvent("update_auto_install_helper_spawned"), release);
    const std::vector<TestHttpServer::Request> requests = server_.requests();
    // One request for the status and one for the installer, in that order, so index 1 is the
    // download.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("accept"), "*/*");
}

TEST_F(UpdateInstallTest, AWrongDownloadLeavesNothingBehindAndNothingRuns) {
    // Starts from an offer that would install and changes it, so a row fails because of its own
    // change and not because of something else in the offer.
    const auto offerWith = [](std::function<void(Offer&)> change) {
        Offer offer = rightOffer();
        change(offer);
        return offer;
    };
    const std::string checksum = "Installer checksum verification failed. Please try again.";
    struct Row {
        const char* name;
        Offer offer;
        std::string text;
        const char* errorType;
    };
    // A digest that is missing or malformed gives the same message as one that does not match. The
    // size limit is 1 << 30 bytes, and the row states one byte more: 1,073,741,825.
    const std::vector<Row> rows = {
        {"a wrong digest", offerWith([](Offer& o) { o.installer["sha256"] = sha256Of("something else"); }), checksum,
         "checksum"},
        {"no digest", offerWith([](Offer& o) { o.installer.erase("sha256"); }), checksum, "checksum"},
        {"a digest that is not one", offerWith([](Offer& o) { o.installer["sha256"] = "abc"; }), checksum, "checksum"},
        {"a short body", offerWith([](Offer& o) { o.download.body = kInstaller.substr(0, 10); }), checksum,
         "checksum"},
        {"a long body", offerWith([](Offer& o) { o.download.body = kInstaller + "echo more\n"; }), checksum,
         "checksum"},
        {"a short body without a length",
         offerWith([](Offer& o) {
             o.download.body = kInstaller.substr(0, 10);
             // A chunked reply states no length, so a body that ends after 10 bytes looks complete
             // to HTTP. Only the comparison with the release's size and digest can tell that it is
             // short.
             o.download.chunked = true;
         }),
         checksum, "checksum"},
        {"a long body without a length",
         offerWith([](Offer& o) {
             // Sends 200,000 bytes more than the release states, again without a length that would
             // give it away beforehand.
             o.download.body = kInstaller + std::string(200'000, '#');
             o.download.chunked = true;
         }),
         checksum, "checksum"},
        {"no size", offerWith([](Offer& o) { o.installer.erase("sizeBytes"); }),
         "Installer size is missing for this release.", "missing_payload"},
        {"a size past the limit", offerWith([](Offer& o) { o.installer["sizeBytes"] = (int64_t(1) << 30) + 1; }),
         "Installer size is not valid for this release.", "request_failed"},
        {"a hostile name and a wrong digest",
         offerWith([](Offer& o) {
             // Taken literally from the data/updates folder, this name leads to data/victim.run,
             // the file the test writes before each row and reads again afterwards.
             o.installer["fileName"] = "../victim.run";
             o.installer["sha256"] = sha256Of("something else");
         }),
         checksum, "checksum"},
        {"a failed download", offerWith([](Offer& o) { o.download = testing::jsonReply(404, "gone"); }),
         "Failed to download installer (404).", "request_failed"},
        {"a plain http address elsewhere",
         offerWith([](Offer& o) { o.installer["downloadUrl"] = "http://updates.example.invalid/orvelle.run"; }),
         "Installer download address is not allowed.", "request_failed"},
    };
    const QString victim = folder_.file(QStringLiteral("data/victim.run"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(victim, "not ours");
        // All rows share one fixture, so the steps are emptied here; otherwise a step from an
        // earlier row would be blamed on this one.
        steps_.clear();
        serve(row.offer);
        UpdateState& state = startedState();
        EXPECT_FALSE(install(state));
        EXPECT_EQ(state.errorMessage(), QString::fromStdString(row.text));
        EXPECT_FALSE(state.installStatus());
        EXPECT_FALSE(state.isInstalling());
        EXPECT_TRUE(steps_.empty()) << "nothing is flushed, stopped or started";
        // Hidden files are listed too, so neither the installer nor a temporary file under another
        // name could go unnoticed.
        EXPECT_TRUE(updatesFiles().isEmpty()) << updatesFiles().join(QLatin1Char(' ')).toStdString();
        QFile untouched(victim);
        ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
        EXPECT_EQ(untouched.readAll(), QByteArray("not ours"));
        // The events of earlier rows are still queued, since the fixture's flush delay is an hour.
        // The last one therefore belongs to this row.
        const std::vector<Json> failures = events("operation_failed");
        ASSERT_FALSE(failures.empty());
        EXPECT_EQ(propertiesOf(failures.back()),
                  (Json{{"operation", "installer_handoff"}, {"error_type", row.errorType}, {"recoverable", true}}));
        ASSERT_FALSE(crash_.reports.empty());
        EXPECT_EQ(crash_.reports.back().operation, FailureOperation::update);
    }
    // Checked once after all rows: a marker left by any of them would still be there.
    EXPECT_FALSE(QFile::exists(marker()));
}

TEST_F(UpdateInstallTest, AServerChosenNameThatIsNotPlainIsReplacedByOurs) {
    // The names cover a path upwards, a hidden file, a subfolder, an ending that is not an
    // installer's, blanks alone and a letter outside ASCII. The installation still succeeds in
    // each case, under a generated name.
    for (const char* name : {"../escape.run", ".hidden.run", "a/b.run", "setup.sh", "  ", "évil.run"}) {
        SCOPED_TRACE(name);
        // Removes the marker of the previous name; otherwise the wait at the end of the pass would
        // succeed at once without this installer having run.
        QDir(updatesFolder()).removeRecursively();
        steps_.clear();
        serve(rightOffer(name));
        UpdateState& state = startedState();
        EXPECT_TRUE(install(state));
        EXPECT_TRUE(QFileInfo(spawnedProgram_).fileName().startsWith(QStringLiteral("orvelle-update-")));
        EXPECT_TRUE(spawnedProgram_.endsWith(QStringLiteral(".run")));
        EXPECT_EQ(QFileInfo(spawnedProgram_).path(), updatesFolder());
        ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(marker()); }));
    }
    // This is where "../escape.run" would have landed if it had been joined to the updates folder
    // as it stands.
    EXPECT_FALSE(QFile::exists(folder_.file(QStringLiteral("data/escape.run"))));
    // Surrounding blanks are trimmed and capitals kept. The second argument is used only in the
    // replacement name: a name of 134 characters is too long and becomes "orvelle-update-5.run".
    EXPECT_EQ(installerFileName(QStringLiteral(" Orvelle-1.3.0.AppImage "), 5), QStringLiteral("Orvelle-1.3.0.AppImage"));
    EXPECT_EQ(installerFileName(QString(130, QLatin1Char('a')) + QStringLiteral(".run"), 5),
              QStringLiteral("orvelle-update-5.run"));
}

TEST_F(UpdateInstallTest, AStalledDownloadFailsAfterTheSilenceLimit) {
    // Shortens the silence limit to 300 ms. This has to come before startedState(), because the
    // state is built with a reference to the HTTP object that is replaced here.
    useTimeouts(UpdateHttpTimeouts{20'000ms, 10'000ms, 300ms});
    auto released = std::make_shared<std::atomic<bool>>(false);
    Offer offer = rightOffer();
    // Stops in the middle of the body for up to 200 waits of 50 ms, 10 seconds, far beyond the 300
    // ms limit, so the client has to be the one that gives up.
    offer.download.midBody = [released] {
        for (int waited = 0; waited < 200 && !*released; ++waited) {
            std::this_thread::sleep_for(50ms);
        }
    };
    serve(offer);
    UpdateState& state = startedState();
    EXPECT_FALSE(install(state));
    *released = true;
    EXPECT_EQ(state.errorMessage(), QStringLiteral("Failed to download installer (timed out)."));
    EXPECT_FALSE(state.isInstalling());
    EXPECT_TRUE(steps_.empty());
    EXPECT_TRUE(updatesFiles().isEmpty());
}

TEST_F(UpdateInstallTest, AProgramFolderWeCannotWriteShowsTheInstallerToTheUser) {
    // Root writes into any folder whatever its mode; /proc refuses new files even to root.
    QString programPath = QStringLiteral("/proc/orvelle");
    // An ordinary user gets a real program folder without write permission. The mode is set back
    // after the installation, so that the temporary folder can be cleaned up.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(programFolder()).constData(), 0500), 0);
        programPath = programFolder() + QStringLiteral("/orvelle");
    }
    testing::RecordingUrlHandler browser;
    // Sends file addresses to the recorder instead of the desktop's file manager. The handler is
    // removed right after the installation, before the recorder it points to goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    UpdateStateOptions given = options();
    given.handoff.programPath = programPath;
    given.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    serve(rightOffer());
    UpdateState& state = startedState(given);

    EXPECT_TRUE(install(state));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ::chmod(QFile::encodeName(programFolder()).constData(), 0700);

    // The address opened is the folder and not the installer in it, so the desktop is never asked
    // to run the file.
    EXPECT_EQ(browser.opened, std::vector<QUrl>{QUrl::fromLocalFile(updatesFolder())});
    EXPECT_TRUE(steps_.empty()) << "no autosave flush, no shutdown, no start";
    EXPECT_TRUE(exitCodes_.empty());
    EXPECT_FALSE(state.isInstalling());
    EXPECT_EQ(state.installStatus(),
              QStringLiteral("We couldn't auto-install this update. The installer is open — complete it and "
                             "relaunch Orvelle."));
    // The last status is the sentence that stays on the card, so the one before it is the step
    // that led there.
    EXPECT_EQ(statuses_.at(statuses_.size() - 2), QStringLiteral("Opening installer…"));
    EXPECT_TRUE(QFile::exists(updatesFolder() + QStringLiteral("/orvelle-1.3.0.run"))) << "kept for the user";
    EXPECT_FALSE(QFile::exists(marker())) << "never executed";
    Json failed = onlyEvent("update_auto_install_failed");
    EXPECT_EQ(failed.value("error_type", std::string()), "request_failed");
    // Both events carry the same properties, so the failure and the change to the manual way can
    // be matched.
    EXPECT_EQ(onlyEvent("update_fallback_to_manual"), failed);
}

TEST_F(UpdateInstallTest, AFailedStartLeavesTheChildrenRunningAndTheFolderShown) {
    std::vector<QUrl> shown;
    UpdateStateOptions given = options();
    // Replaces the recording callback from options(), so it has to note its own step before it
    // throws.
    given.handoff.spawn = [this](const QString&, const QStringList&) {
        steps_.push_back("spawn");
        throw ProcessStartError("Update helper did not start.", ENOEXEC);
    };
    given.openUrl = [&shown](const QUrl& url) {
        shown.push_back(url);
        return true;
    };
    serve(rightOffer());
    UpdateState& state = startedState(given);
    EXPECT_TRUE(install(state));
    // The list ends at "spawn": the shutdown and the exit come only after a start that succeeded,
    // so the program stays usable.
    EXPECT_EQ(steps_, (std::vector<std::string>{"flush", "spawn"}));
    EXPECT_EQ(shown.size(), 1u);
    // onlyEvent() expects a single event of that name, so this is checked before the second
    // installation below, which fails to start as well.
    EXPECT_EQ(onlyEvent("update_auto_install_failed").value("error_type", std::string()), "request_failed");

    // Nothing to show the folder with: the installation fails, the installer never run.
    given.openUrl = [](const QUrl&) { return false; };
    // startedState() replaces the fixture's state, so the reference to the first one must not be
    // used from here on.
    UpdateState& unopened = startedState(given);
    EXPECT_FALSE(install(unopened));
    EXPECT_EQ(unopened.errorMessage(), QStringLiteral("Could not open installer."));
    EXPECT_FALSE(unopened.installStatus());
}

TEST_F(UpdateInstallTest, NothingToInstallIsSaidAndASecondInstallationIsRefused) {
    answerStatus({{"updateAvailable", false}});
    UpdateState& upToDate = startedState();
    EXPECT_FALSE(testing::awaitFuture(upToDate.installUpdate()));
    EXPECT_EQ(upToDate.errorMessage(), QStringLiteral("No update is currently available."));

    answerStatus({{"updateAvailable", true}, {"installer", {{"downloadUrl", ""}}}});
    UpdateState& noAddress = startedState();
    EXPECT_FALSE(testing::awaitFuture(noAddress.installUpdate()));
    EXPECT_EQ(noAddress.errorMessage(), QStringLiteral("Installer download URL is missing for this release."));

    Offer slow = rightOffer();
    // Delays the download by 300 ms, so the first installation is still running when the second is
    // asked for.
    slow.download.delay = 300ms;
    serve(slow);
    UpdateState& state = startedState();
    const QFuture<bool> first = state.installUpdate();
    EXPECT_TRUE(state.isInstalling());
    EXPECT_EQ(state.downloadProgress(), 0.0);
    // The second call is turned away with false and leaves the state alone: no error is shown, and
    // the first future still ends in success.
    EXPECT_FALSE(testing::awaitFuture(state.installUpdate()));
    EXPECT_FALSE(state.errorMessage()) << "the running installation goes on";
    EXPECT_TRUE(testing::awaitFuture(first));
}

TEST_F(UpdateInstallTest, StartKeepsOnlyTheNewestInstallerAndFreshTemporaryFiles) {
    const QString folder = updatesFolder();
    // Ages of 300, 200 and 100 seconds make orvelle-1.2.0.run the newest of the three installers,
    // whichever order the files were written in.
    writeFile(folder + QStringLiteral("/orvelle-1.0.0.run"), "a", 300s);
    writeFile(folder + QStringLiteral("/Orvelle-1.1.0.AppImage"), "b", 200s);
    writeFile(folder + QStringLiteral("/orvelle-1.2.0.run"), "c", 100s);
    writeFile(folder + QStringLiteral("/installer-setup.log"), "log", 400s);
    // Two hours old, so it counts as left over from a download that was cut off; the temporary
    // file written next has no age and must stay.
    writeFile(folder + QStringLiteral("/orvelle-0.9.0.run.tmp"), "cut", 2h);
    writeFile(folder + QStringLiteral("/orvelle-1.3.0.run.tmp"), "being written");
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/orvelle-1.0.0.run"), folder + QStringLiteral("/link.run")));
    answerStatus({{"updateAvailable", false}});
    // No installation follows: starting the state is enough to tidy the folder.
    startedState();
    // The log stays although it is the oldest file, because it is not an installer. The link stays
    // too, even though its target, orvelle-1.0.0.run, has been removed; updatesFiles() lists such
    // broken links because it asks for QDir::System.
    EXPECT_EQ(updatesFiles(), (QStringList{QStringLiteral("installer-setup.log"), QStringLiteral("link.run"),
                                           QStringLiteral("orvelle-1.2.0.run"), QStringLiteral("orvelle-1.3.0.run.tmp")}));
}

}  // namespace
}  // namespace orvelle

/*
 * Runs the studio, or this test program again, as a separate process on a test's X session, and
 * reads back what it did. Windows are found by title and width in the session's list, and
 * readiness is judged from screenshots, so waits poll the screen or the process state until a time
 * limit. Saved results come from the project files on disk. The twin helper mirrors the real
 * window's size into an offscreen studio, whose widget positions then translate to screen points.
 * The session is held by reference and has to outlive the process objects, whose destructors may
 * still use it.
 */
#include "desktop/studio_process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <sched.h>
#include <sys/prctl.h>

#include <csignal>

#include <cstdlib>

#include "desktop/screen_checks.h"
#include "shell/view/icon_rail.h"
#include "shell/view/studio_shell.h"
#include "support/studio_program.h"
#include "support/event_loop.h"
#include "support/test_paths.h"

namespace orvelle::testing {

namespace {

// The studio's main window among those shown (a dialog or a splash is smaller).
std::optional<ShownWindow> studioWindow(XSession& session) {
    std::optional<ShownWindow> found;
    for (const ShownWindow& shown : session.windows()) {
        // When several windows match, the last one in the session's list wins.
        if (shown.title == QLatin1String("Orvelle") && shown.rect.width() >= 640) found = shown;
    }
    return found;
}

}  // namespace

StudioProcess::StudioProcess(XSession& session, QString shotsFolder)
    : StudioProcess(session, std::move(shotsFolder), session.environment()) {}

StudioProcess::StudioProcess(XSession& session, QString shotsFolder, const QProcessEnvironment& environment)
    : session_(session), shotsFolder_(std::move(shotsFolder)) {
    program_.setProcessEnvironment(environment);
    program_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The environment and channels are set first because they take effect only when the process
    // starts.
    startOnMeasuredCores(program_, builtProgram(QStringLiteral("orvelle")), {});
}

std::vector<int> measuredStudioCores() {
    std::vector<int> cores;
    for (const QString& part :
         qEnvironmentVariable("ORVELLE_DESKTOP_CORES").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int core = part.trimmed().toInt(&ok);
        // One bad entry discards the whole list: "0,1" gives {0, 1}, but "0,x" gives no cores
        // rather than just core 0. The upper bound keeps each number inside the cpu_set_t filled
        // later.
        if (!ok || core < 0 || core >= CPU_SETSIZE) return {};
        cores.push_back(core);
    }
    return cores;
}

void startOnMeasuredCores(QProcess& program, const QString& path, const QStringList& arguments) {
    const std::vector<int> cores = measuredStudioCores();
    // Set in the child between fork and exec. The program ends with the test that started it: a
    // test that crashed would otherwise leave it holding the test's output open until the test
    // runner gives up. With cores named, the program and every thread it starts stay on them.
    program.setChildProcessModifier([cores] {
        // This setting survives the exec. Linux ties it to the thread that started the child, so
        // that thread has to live as long as the program should.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (!cores.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (const int core : cores) CPU_SET(core, &set);
            sched_setaffinity(0, sizeof(set), &set);
        }
    });
    program.start(path, arguments);
}

QString measuredCoresText() {
    const std::vector<int> cores = measuredStudioCores();
    if (cores.empty()) return QStringLiteral("any core");
    QStringList names;
    for (const int core : cores) names << QString::number(core);
    return QStringLiteral("cores ") + names.join(QLatin1Char(','));
}

StudioProcess::~StudioProcess() {
    // Taken before the program is asked to end, while its window can still be on the screen.
    if (session_.started()) session_.screenshot().save(shotsFolder_ + QStringLiteral("/last.png"));
    if (program_.state() == QProcess::Running) {
        program_.terminate();
        if (!program_.waitForFinished(20000)) program_.kill();
        program_.waitForFinished(5000);
    }
}

std::optional<ShownWindow> StudioProcess::waitForDrawnWindow() {
    std::optional<ShownWindow> window;
    const bool shown = waitUntil(
        [&] {
            window = studioWindow(session_);
            // An ended program also stops the wait, so a crash at startup fails at once instead of
            // after 60 s. That is why the window itself is checked again below.
            return window.has_value() || program_.state() == QProcess::NotRunning;
        },
        60000);
    if (!shown || !window) {
        return std::nullopt;
    }
    const bool drawn = waitUntil(
        [&] {
            const QImage shot = session_.screenshot().copy(window->rect);
            // Darkness alone would accept a blank dark window; the colour count also asks for
            // drawn content.
            return darkShare(shot) > 0.6 && distinctColours(shot, 16) >= 8;
        },
        60000);
    return drawn ? window : std::nullopt;
}

QString savedProjectFile(const QString& projectsFolder) {
    QString newest;
    QDateTime newestTime;
    for (const QFileInfo& info : QDir(projectsFolder).entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
        if (info.fileName().endsWith(QLatin1String("telemetry.json"))) continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QJsonObject project = QJsonDocument::fromJson(file.readAll()).object();
        // Unparsable JSON gives an empty object, so damaged files are passed over here along with
        // JSON that is no project.
        if (!project.contains(QLatin1String("timeline"))) continue;
        // The null time lets the first candidate in; after that only a strictly later file
        // replaces it, so equal times keep the earlier one listed.
        if (newestTime.isNull() || info.lastModified() > newestTime) {
            newestTime = info.lastModified();
            newest = info.filePath();
        }
    }
    return newest;
}

QJsonObject savedProject(const QString& projectsFolder) {
    QFile file(savedProjectFile(projectsFolder));
    // With no project found the path is empty and the open fails, which gives the empty object.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject savedTimeline(const QString& projectsFolder) {
    return savedProject(projectsFolder).value(QLatin1String("timeline")).toObject();
}

TestProgramChild::TestProgramChild(XSession& session, const QString& filter, const QString& variable,
                                   const QString& value)
    : session_(session) {
    QProcessEnvironment environment = session.environment();
    environment.insert(variable, value);
    process_.setProcessEnvironment(environment);
    // Kept apart so that error text cannot land in the middle of a report line that the test
    // parses.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setReadChannel(QProcess::StandardOutput);
    process_.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=") + filter, QStringLiteral("--gtest_brief=1")});
}

TestProgramChild::~TestProgramChild() {
    if (running()) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

void TestProgramChild::read() {
    // Reading drains the process's buffers, so the text is appended: callers get everything since
    // the start on each call and can parse it afresh.
    output_ += process_.readAllStandardOutput();
    errors_ += process_.readAllStandardError();
}

const QByteArray& TestProgramChild::output() {
    read();
    return output_;
}

const QByteArray& TestProgramChild::errors() {
    read();
    return errors_;
}

void TestProgramChild::end() {
    for (const ShownWindow& window : session_.windows()) {
        if (window.title == QLatin1String("Orvelle") && window.rect.width() >= 640) session_.closeWindow(window.id);
    }
    // A killed child ends with CrashExit, so a test that checks the exit status afterwards notices
    // that the window's closing did not end it.
    if (!waitUntil([&] { return !running(); }, 60000)) process_.kill();
    process_.waitForFinished(10000);
    // Read last, so lines printed during the teardown, such as a final "closed", are included.
    read();
}

void waitForStillScreen(XSession& session, const QRect& region) {
    QImage settled = session.screenshot().copy(region);
    QElapsedTimer since;
    since.start();
    waitUntil(
        [&] {
            const QImage now = session.screenshot().copy(region);
            // Each change becomes the new reference and restarts the clock: a last change 300 ms
            // in means a return no sooner than 700 ms. Reaching the time limit returns just the
            // same, without telling the caller.
            if (changedShare(settled, now) > 0.0) {
                settled = now;
                since.restart();
            }
            return since.elapsed() >= 400;
        },
        30000);
}

void writeKeptSession(const QString& path, const QByteArray& json) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion leaves only this function; a caller that must stop too has to wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(json);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

TwinBeside::TwinBeside(XSession& session, StudioProgram& twin, ShownWindow window, QSize screen)
    : twin_(twin), window_(std::move(window)) {
    waitForStillScreen(session, QRect(QPoint(), screen));
    // Looked up only after the screen is still, since the manager may have moved the window; if
    // none is found, the one passed in stays.
    if (std::optional<ShownWindow> settled = studioWindow(session)) {
        window_ = *settled;
    }
    matched_ = follow(session);
}

bool TwinBeside::follow(XSession& session) {
    if (std::optional<ShownWindow> now = studioWindow(session)) {
        window_ = *now;
    }
    QWidget* twinWindow = twin_.shell().window();
    twinWindow->resize(window_.rect.size());
    // The resize may need events to take effect, so they are handled on each try. A twin that
    // cannot take the size makes this false once the wait runs out.
    return waitUntil([&] {
        drainEvents();
        return twinWindow->size() == window_.rect.size();
    });
}

QRect TwinBeside::onScreen(const QWidget* widget) const {
    drainEvents();
    // A widget at (10, 20) in the twin, with the real window at (100, 50), lies at (110, 70) on
    // the screen. This holds only while both windows share size and layout.
    return twin_.regionOf(widget).translated(window_.rect.topLeft());
}

RailEntry* TwinBeside::railEntry(const QString& label) const {
    for (RailEntry* entry : twin_.shell().iconRail()->entries()) {
        if (entry->text() == label) return entry;
    }
    return nullptr;
}

}  // namespace orvelle::testing

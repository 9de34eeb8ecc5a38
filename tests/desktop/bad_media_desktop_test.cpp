// Files that are no playable video, chosen in "Open Video" of the built `orvelle` on a private X
// server with openbox, as a person does: a FIFO named like a video, a text file, an MP4 cut before
// its index. Each is refused with a message the window shows and nothing lands on the timeline;
// the window stays usable and then opens green footage, which shows as the meadow it is.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>


#include <memory>
#include <optional>

#include "desktop/desktop_twin.h"
#include "desktop/screen_checks.h"
#include "desktop/x_session.h"
#include "support/bad_media_files.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/test_folders.h"
#include "support/test_paths.h"

using namespace orvelle::testing;

namespace {

constexpr QSize kBadMediaScreen{1600, 900};

// The saved projects' video clips, counted over every project file the program wrote.
qsizetype savedVideoClips(const QString& projectsFolder) {
    qsizetype clips = 0;
    for (const QFileInfo& info : QDir(projectsFolder).entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QJsonObject timeline = QJsonDocument::fromJson(file.readAll()).object()[QLatin1String("timeline")].toObject();
        clips += timeline[QLatin1String("videoClips")].toArray().size();
    }
    return clips;
}

// The share of a picture's pixels that are clearly green (a meadow's, not a grey's).
double greenShare(const QImage& picture) {
    qsizetype green = 0;
    qsizetype all = 0;
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            const QRgb pixel = picture.pixel(x, y);
            ++all;
            if (qGreen(pixel) > 60 && qGreen(pixel) > qRed(pixel) + 30 && qGreen(pixel) > qBlue(pixel) + 30) ++green;
        }
    }
    return all ? double(green) / double(all) : 0.0;
}

class BadMediaDesktop {
public:
    BadMediaDesktop()
        : session_(WindowManager::openbox, kBadMediaScreen),
          shots_(testOutputFolder(QStringLiteral("desktop/bad_media"))) {
        QDir(shots_).removeRecursively();
        QDir().mkpath(shots_);
        environment_.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
    }
    ~BadMediaDesktop() {
        if (session_.started()) session_.screenshot().save(shots_ + QStringLiteral("/last.png"));
        if (program_ && program_->state() == QProcess::Running) {
            program_->terminate();
            if (!program_->waitForFinished(20000)) program_->kill();
            program_->waitForFinished(5000);
        }
    }

    XSession& session() { return session_; }
    QString projectsFolder() const { return folders_.roaming() + QStringLiteral("/Orvelle/projects"); }
    QRect window() const { return window_->rect; }
    bool running() const { return program_ && program_->state() == QProcess::Running; }

    // Starts the program and waits until its window has drawn the studio: its dark page with its
    // controls on it (the bare window Qt shows first is light grey).
    bool start() {
        program_ = std::make_unique<QProcess>();
        // Its own folders, whatever a twin made since has set in this process.
        QProcessEnvironment environment = session_.environment();
        folders_.applyTo(environment);
        program_->setProcessEnvironment(environment);
        program_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program_->start(builtProgram(QStringLiteral("orvelle")), {});
        waitUntil([&] { return studioWindow() || program_->state() == QProcess::NotRunning; }, 60000);
        if (!(window_ = studioWindow())) return false;
        return waitUntil(
            [&] {
                const QImage shot = session_.screenshot().copy(window_->rect);
                return !shot.isNull() && darkShare(shot) > 0.6 && distinctColours(shot, 16) >= 8;
            },
            60000);
    }

    // Clicks `at` (window coordinates), types `path` into the file chooser that opens and presses
    // Return; true once the chooser has gone.
    bool chooseInOpenVideo(QPoint at, const QString& path) {
        // A person clicks what the window has settled on, not what it is still drawing.
        session_.moveTo(window_->rect.topLeft() + at);
        waitForStill(window_->rect);
        const QImage under = session_.screenshot();
        std::optional<ShownWindow> chooser;
        bool shown = false;
        // A click the window missed is clicked again; behind an open chooser a click does nothing.
        for (int attempt = 0; attempt < 2 && !shown; ++attempt) {
            session_.click(window_->rect.topLeft() + at);
            shown = waitUntil(
                [&] {
                    chooser = dialog();
                    return chooser && session_.hasFocus(chooser->id) &&
                           changedShare(under.copy(chooser->rect), session_.screenshot().copy(chooser->rect)) > 0.3;
                },
                20000);
        }
        if (!shown) {
            session_.screenshot().save(shots_ + QStringLiteral("/no_chooser.png"));
            ADD_FAILURE() << "clicking the empty picture showed no file chooser";
            return false;
        }
        // Qt's chooser completes and moves into folders as a path is typed, at times of its own
        // on a busy machine, and can drop what was typed meanwhile: as a person would, the whole
        // path is typed again over what the field holds while the chooser stays.
        for (int attempt = 0; attempt < 3; ++attempt) {
            waitForStill(chooser->rect);
            session_.key("a", {"Control_L"});
            session_.type(path);
            session_.key("Return");
            if (waitUntil([&] { return !dialog().has_value(); }, 15000)) return true;
        }
        session_.screenshot().save(shots_ + QStringLiteral("/chooser_stayed.png"));
        ADD_FAILURE() << "the file chooser stayed after the path and Return";
        return false;
    }

    // Waits for `region` (window coordinates) to differ from `before` and keeps that screen as
    // `name`; false when it never did.
    bool waitForChange(const QImage& before, const QRect& region, const QString& name) {
        QImage now;
        const bool changed = waitUntil(
            [&] {
                now = session_.screenshot();
                return changedShare(before.copy(region.translated(window_->rect.topLeft())),
                                    now.copy(region.translated(window_->rect.topLeft()))) > 0.002;
            },
            30000);
        now.save(shots_ + QLatin1Char('/') + name + QStringLiteral(".png"));
        return changed;
    }

    QImage windowShot() { return session_.screenshot().copy(window_->rect); }

    // Waits until `region` (screen coordinates) has shown one picture for a while.
    void waitForStill(const QRect& region) {
        QImage settled = session_.screenshot().copy(region);
        QElapsedTimer since;
        since.start();
        waitUntil(
            [&] {
                const QImage now = session_.screenshot().copy(region);
                if (changedShare(settled, now) > 0.0) {
                    settled = now;
                    since.restart();
                }
                return since.elapsed() >= 500;
            },
            30000);
    }

private:
    std::optional<ShownWindow> studioWindow() {
        for (const ShownWindow& shown : session_.windows()) {
            if (shown.title == QLatin1String("Orvelle") && shown.rect.width() >= 640) return shown;
        }
        return std::nullopt;
    }
    std::optional<ShownWindow> dialog() {
        for (const ShownWindow& shown : session_.windows()) {
            if (shown.title != QLatin1String("Orvelle") && shown.rect.width() > 100 && shown.rect.height() > 60)
                return shown;
        }
        return std::nullopt;
    }

    ScopedUserFolders folders_;
    ScopedEnvironment environment_;
    XSession session_;
    QString shots_;
    std::unique_ptr<QProcess> program_;
    std::optional<ShownWindow> window_;
};

}  // namespace

TEST(BadMediaDesktop, FilesThatCannotPlayAreRefusedOnScreenAndGreenFootageShows) {
    const BadMediaFiles& bad = BadMediaFiles::get();
    TempFolder media;
    const QString meadow = QString::fromStdString(makeFfmpegClip(
        media, "meadow.mp4",
        {"-f", "lavfi", "-i",
         "color=c=0x9cc8ee:s=640x120:r=30:d=2[sky];color=c=0x3f9a2a:s=640x240:r=30:d=2,noise=alls=20:allf=t[meadow];"
         "[sky][meadow]vstack",
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));

    BadMediaDesktop desktop;
    ASSERT_TRUE(desktop.session().started()) << desktop.session().failure().toStdString();
    DesktopTwin twin;
    ASSERT_TRUE(twin.started());
    ASSERT_TRUE(desktop.start()) << "the studio showed no usable window";
    twin.matchWindowSize(desktop.window().size());
    const QPoint emptyPicture = twin.emptyPicture().center();
    // Where the window's messages appear: the middle of its foot, over the empty timeline.
    const QRect window(QPoint(0, 0), desktop.window().size());
    const QRect messageStrip(window.width() / 4, window.height() * 88 / 100, window.width() / 2,
                             window.height() * 12 / 100);

    struct Refusal {
        const char* name;
        std::string path;
    };
    for (const Refusal& refusal : {Refusal{"fifo", bad.fifo}, Refusal{"text", bad.text},
                                   Refusal{"cut_before_index", bad.cutBeforeIndex}}) {
        SCOPED_TRACE(refusal.name);
        const QImage before = desktop.session().screenshot();
        ASSERT_TRUE(desktop.chooseInOpenVideo(emptyPicture, QString::fromStdString(refusal.path)))
            << "the file chooser of Open Video did not open and close";
        EXPECT_TRUE(desktop.waitForChange(before, messageStrip, QStringLiteral("refused_") + refusal.name))
            << "no message appeared for a file that cannot play";
        EXPECT_TRUE(desktop.running()) << "the program ended";
        EXPECT_EQ(savedVideoClips(desktop.projectsFolder()), 0) << "a file that cannot play landed on the timeline";
        // The message goes before the next file is chosen, so that the next one is seen afresh.
        ASSERT_TRUE(waitUntil(
            [&] {
                return changedShare(before.copy(messageStrip.translated(desktop.window().topLeft())),
                                    desktop.session().screenshot().copy(
                                        messageStrip.translated(desktop.window().topLeft()))) < 0.002;
            },
            60000))
            << "the message stayed";
    }

    ASSERT_TRUE(desktop.chooseInOpenVideo(emptyPicture, meadow));
    ASSERT_TRUE(waitUntil([&] { return savedVideoClips(desktop.projectsFolder()) == 1; }, 60000))
        << "the green clip was never opened";
    twin.importClip(meadow);
    const QRect picture = twin.pictureRect();
    // The meadow, the lower two thirds of the picture, shows green: not refused as corrupt, not black.
    const QRect meadowPart(picture.left(), picture.top() + picture.height() / 2, picture.width(), picture.height() / 2);
    EXPECT_TRUE(waitUntil([&] { return greenShare(desktop.windowShot().copy(meadowPart)) > 0.8; }, 60000))
        << "the green footage does not show as green";
    desktop.windowShot().save(testOutputFolder(QStringLiteral("desktop/bad_media")) + QStringLiteral("/meadow.png"));
}

// The studio as a person meets it on a Linux desktop: the built `orvelle` on a private X server,
// with openbox as the window manager (and once without one), driven only through the X server:
// pointer and keys through XTest, files dragged in from a small file manager of ours through the
// X drag protocol. The program knows nothing of the test but a private HOME and the paths typed
// into its file chooser.
//
// Where to point is read from a twin: the same studio offscreen in this process, at the window's
// size, brought to the same layout. It is only a map of the screen; everything the run checks is
// what the real window shows, what the program saved and what it exported.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "desktop/desktop_twin.h"
#include "desktop/overlays_painted_alone.h"
#include "desktop/screen_checks.h"
#include "desktop/studio_process.h"
#include "desktop/x_session.h"
#include "state/model/overlay_placement.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/media_probe.h"
#include "support/test_folders.h"
#include "support/studio_program.h"
#include "support/test_paths.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// A laptop's desktop: a 1600 x 900 screen, where the studio's window takes 1440 px of width.
constexpr QSize kScreen{1600, 900};

// What one step's input took until the screen showed its first changed frame.
struct StepTiming {
    QString step;
    qint64 inputToFrameMs;
};

qsizetype savedCount(const QString& projectsFolder, const char* list) {
    return savedTimeline(projectsFolder).value(QLatin1String(list)).toArray().size();
}

// One overlay clip of the saved project, by its place in the list.
QJsonObject overlayClipAt(const QString& projectsFolder, int index) {
    return savedTimeline(projectsFolder).value(QLatin1String("overlayClips")).toArray().at(index).toObject();
}

// The title's words as saved.
std::string savedTitle(const QString& projectsFolder) {
    for (const QJsonValue clip : savedTimeline(projectsFolder).value(QLatin1String("overlayClips")).toArray()) {
        const QJsonObject text = clip.toObject().value(QLatin1String("text")).toObject();
        if (!text.isEmpty()) return text.value(QLatin1String("content")).toString().toStdString();
    }
    return {};
}

// The bottom-right corner of the selection frame the studio draws around a chosen card (its
// accent cyan) within `around`.
std::optional<QPoint> selectionCorner(const QImage& shot, const QRect& around) {
    std::optional<QPoint> corner;
    const QRect inside = around & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            if (std::abs(qRed(pixel) - 0x22) + std::abs(qGreen(pixel) - 0xD3) + std::abs(qBlue(pixel) - 0xEE) > 24)
                continue;
            if (!corner || x + y > corner->x() + corner->y()) corner = QPoint(x, y);
        }
    }
    return corner;
}

// The first row from `fromY` down where the screen is strongly coloured at `x`: the top of a clip.
std::optional<int> firstColouredRow(const QImage& shot, int x, int fromY, int toY) {
    for (int y = std::max(fromY, 0); y <= std::min(toY, shot.height() - 1); ++y) {
        if (QColor(shot.pixel(x, y)).hsvSaturation() > 100 && QColor(shot.pixel(x, y)).value() > 100) return y;
    }
    return std::nullopt;
}

class DesktopJob {
public:
    DesktopJob(WindowManager manager, const QString& runName)
        : manager_(manager), session_(manager, kScreen), shots_(testOutputFolder(QStringLiteral("desktop/") + runName)) {
        QDir(shots_).removeRecursively();
        QDir().mkpath(shots_);
        environment_.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
    }
    ~DesktopJob() {
        // What the screen showed last, for a person to look at when a step failed.
        if (session_.started()) session_.screenshot().save(shots_ + QStringLiteral("/last.png"));
        closeFileManager();
        stopProgram();
    }

    XSession& session() { return session_; }
    QString projectsFolder() const { return folders_.roaming() + QStringLiteral("/Orvelle/projects"); }
    const std::vector<StepTiming>& timings() const { return timings_; }
    qint64 startMs() const { return startMs_; }
    const std::vector<ContrastRow>& contrastRows() const { return contrast_; }

    void makeClips() {
        firstClip_ = QString::fromStdString(makeFfmpegClip(
            media_, "ride_a.mp4",
            {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=2", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
             "yuv420p", "-c:a", "aac", "-shortest"}));
        secondClip_ = QString::fromStdString(
            makeFfmpegClip(media_, "ride_b.mp4",
                           {"-f", "lavfi", "-i", "smptebars=size=1280x720:rate=30:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=660:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset",
                            "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}));
        thirdClip_ = QString::fromStdString(
            makeFfmpegClip(media_, "ride_c.mp4",
                           {"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=880:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset",
                            "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}));
    }
    QString firstClip() const { return firstClip_; }
    QString secondClip() const { return secondClip_; }
    QString thirdClip() const { return thirdClip_; }
    QString exportFolder() const { return exports_.path(); }

    // Starts the program and waits for its window to be usable: shown, drawn and still.
    bool startProgram() {
        program_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = session_.environment();
        folders_.applyTo(environment);
        program_->setProcessEnvironment(environment);
        program_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        startOnMeasuredCores(*program_, builtProgram(QStringLiteral("orvelle")), {});
        const bool shown = waitUntil(
            [&] {
                window_ = studioWindow();
                return window_.has_value() || program_->state() == QProcess::NotRunning;
            },
            60000);
        if (!shown || !window_) return false;
        // Usable once the studio has drawn: its dark page over most of the window, its controls on
        // it (the bare window Qt shows before is light grey).
        const bool drawn = waitUntil(
            [&] {
                const QImage shot = session_.screenshot().copy(window_->rect);
                return !shot.isNull() && darkShare(shot) > 0.6 && distinctColours(shot, 16) >= 8;
            },
            60000);
        startMs_ = clock.elapsed();
        firstWidth_ = window_->rect.width();
        return drawn;
    }

    bool programRunning() const { return program_ && program_->state() == QProcess::Running; }

    // Ends the program as a person does: the window's close button (the manager's frame) or, with
    // no manager, the close request a desktop would send.
    bool quitProgram() {
        if (!programRunning() || !window_) return false;
        session_.closeWindow(window_->id);
        return program_->waitForFinished(60000) && program_->exitStatus() == QProcess::NormalExit;
    }

    void stopProgram() {
        if (programRunning()) {
            program_->terminate();
            if (!program_->waitForFinished(20000)) program_->kill();
            program_->waitForFinished(5000);
        }
    }

    std::optional<ShownWindow> studioWindow() {
        for (const ShownWindow& window : session_.windows()) {
            if (window.title == QLatin1String("Orvelle") && window.rect.width() >= 640) return window;
        }
        return std::nullopt;
    }

    // A window other than the studio and the file manager: a dialog or the file chooser.
    std::optional<ShownWindow> dialog() {
        for (const ShownWindow& window : session_.windows()) {
            if (window.title != QLatin1String("Orvelle") && window.title != QLatin1String("Files") &&
                window.rect.width() > 100 && window.rect.height() > 60) {
                return window;
            }
        }
        return std::nullopt;
    }

    // Waits for a dialog that a person can use: shown, drawn (no longer what lay under it) and
    // holding the keyboard. `under` is the screen before the dialog was asked for.
    std::optional<ShownWindow> waitForDialog(const QImage& under) {
        std::optional<ShownWindow> shown;
        waitUntil(
            [&] {
                shown = dialog();
                return shown && session_.hasFocus(shown->id) &&
                       changedShare(under.copy(shown->rect), session_.screenshot().copy(shown->rect)) > 0.3;
            },
            30000);
        return shown;
    }

    bool waitForNoDialog() {
        return waitUntil([&] { return !dialog().has_value(); }, 30000);
    }

    // A point of the twin's window on the real screen.
    QPoint onScreen(QPoint inWindow) const { return window_->rect.topLeft() + inWindow; }
    QRect onScreen(QRect inWindow) const { return inWindow.translated(window_->rect.topLeft()); }
    QRect windowRect() const { return window_->rect; }

    // Runs `input`, then waits for the first frame in which `region` (screen coordinates) differs
    // from before; records the time as the step's figure. False when nothing changed.
    bool inputUntilChanged(const QString& step, const QRect& region, const std::function<void()>& input,
                           int timeoutMs = 30000) {
        const QImage before = session_.screenshot().copy(region);
        return inputUntil(
            step, input, [&] { return changedShare(before, session_.screenshot().copy(region)) > 0.002; },
            timeoutMs);
    }

    // Runs `input`, then waits until `done` holds; records the time as the step's figure. False
    // when it never held.
    bool inputUntil(const QString& step, const std::function<void()>& input, const std::function<bool()>& done,
                    int timeoutMs = 30000) {
        QElapsedTimer clock;
        clock.start();
        input();
        const bool held = waitUntil(done, timeoutMs);
        timings_.push_back({step, held ? clock.elapsed() : -1});
        return held;
    }

    // Runs `input`, then waits until `region` (window coordinates) shows what the twin's picture
    // `expected` shows there, far nearer to it than what lay there before, and stands still: a
    // pane slid all the way in and drawn. A change elsewhere in the window (a repaint the last
    // step left behind) does not count, nor a pane half in. The step's figure is its first
    // changed frame there.
    bool inputUntilShown(const QString& step, const QRect& region, const QImage& expected,
                         const std::function<void()>& input) {
        const QRect there = onScreen(region);
        const QRect whole(QPoint(0, 0), region.size());
        const QImage wanted = expected.copy(region);
        const double fromBefore = meanDifference(session_.screenshot().copy(there), wanted, whole);
        if (!inputUntilChanged(step, there, input)) return false;
        QImage settled;
        QElapsedTimer since;
        double off = fromBefore;
        const bool shown = waitUntil(
            [&] {
                const QImage now = session_.screenshot().copy(there);
                if (settled.isNull() || changedShare(settled, now) > 0.0) {
                    settled = now;
                    since.restart();
                }
                off = meanDifference(now, wanted, whole);
                return off < fromBefore / 8 && since.elapsed() >= 400;
            },
            30000);
        std::printf("%s: %s off the twin by %.1f (before: %.1f)\n", qPrintable(step), shown ? "shown" : "never shown",
                    off, fromBefore);
        return shown;
    }

    // After each step: the screenshot kept, and the window inside the screen, never wider than it
    // started.
    void checkStep(const QString& step) {
        const QImage shot = session_.screenshot();
        shot.save(shots_ + QLatin1Char('/') + step + QStringLiteral(".png"));
        const std::optional<ShownWindow> now = studioWindow();
        ASSERT_TRUE(now) << step.toStdString() << ": the studio window is gone";
        window_ = now;
        const QRect screen(QPoint(0, 0), session_.screenSize());
        EXPECT_TRUE(screen.contains(now->rect))
            << step.toStdString() << ": the window " << describe(now->rect).toStdString() << " leaves the screen";
        EXPECT_LE(now->rect.width(), firstWidth_)
            << step.toStdString() << ": the window grew from " << firstWidth_ << " to " << now->rect.width();
    }

    // The readable contrast of a dialog's text, as a row of the run's table.
    void checkDialogContrast(const QString& dialogName, const ShownWindow& shown) {
        const QImage shot = session_.screenshot().copy(shown.rect);
        shot.save(shots_ + QStringLiteral("/dialog_") + dialogName + QStringLiteral(".png"));
        contrast_.push_back(textContrastOf(dialogName, shot));
    }

    // Opens a dialog with `input` as a person would, checks its text's contrast as `dialogName` and
    // closes it with Escape. False when no dialog came or it did not go.
    bool checkDialogOpenedBy(const QString& dialogName, const std::function<void()>& input) {
        const QImage under = session_.screenshot();
        input();
        const std::optional<ShownWindow> shown = waitForDialog(under);
        if (!shown) {
            ADD_FAILURE() << dialogName.toStdString() << ": no dialog came";
            return false;
        }
        waitForStill(shown->rect);
        checkDialogContrast(dialogName, *shown);
        session_.key("Escape");
        return waitForNoDialog();
    }

    // The file manager beside the studio window, showing `file`.
    // The file manager is closed once its files are in: on a small screen it lies over the studio.
    void closeFileManager() {
        if (fileManager_) {
            fileManager_->kill();
            fileManager_->waitForFinished(10000);
            fileManager_.reset();
        }
    }

    bool showFileManager(const QString& file) {
        closeFileManager();
        fileManager_ = std::make_unique<QProcess>();
        fileManager_->setProcessEnvironment(session_.environment());
        fileManager_->start(builtProgram(QStringLiteral("fake_file_manager")),
                            {QString::number(kFileManagerAt.x()), QString::number(kFileManagerAt.y()), file});
        return waitUntil([&] { return fileManager_->canReadLine() || fileManager_->state() == QProcess::NotRunning; },
                         30000) &&
               fileManager_->readLine().trimmed() == "ready";
    }

    // Drags the file from the file manager to `to`, held across motion steps; the manager's word
    // on how it ended.
    QString dragFileTo(QPoint to) {
        session_.drag(kFileManagerAt + QPoint(80, 60), to, 16);
        waitUntil([&] { return fileManager_->canReadLine(); }, 30000);
        return QString::fromUtf8(fileManager_->readLine().trimmed());
    }

    // Waits until `region` shows one picture for a good many frames of playback in a row.
    bool waitForStill(const QRect& region) {
        QImage settled = session_.screenshot().copy(region);
        QElapsedTimer since;
        since.start();
        return waitUntil(
            [&] {
                const QImage now = session_.screenshot().copy(region);
                if (changedShare(settled, now) > 0.0) {
                    settled = now;
                    since.restart();
                }
                return since.elapsed() >= 400;
            },
            30000);
    }

    bool waitForSaved(const char* list, qsizetype count) {
        return waitUntil([&] { return savedCount(projectsFolder(), list) == count; }, 30000);
    }

private:
    static constexpr QPoint kFileManagerAt{20, 20};

    static QString describe(const QRect& rect) {
        return QStringLiteral("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
    }

    WindowManager manager_;
    ScopedUserFolders folders_;
    ScopedEnvironment environment_;
    XSession session_;
    QString shots_;
    TempFolder media_;
    TempFolder exports_;
    QString firstClip_;
    QString secondClip_;
    QString thirdClip_;
    std::unique_ptr<QProcess> program_;
    std::unique_ptr<QProcess> fileManager_;
    std::optional<ShownWindow> window_;
    int firstWidth_ = 0;
    qint64 startMs_ = -1;
    std::vector<StepTiming> timings_;
    std::vector<ContrastRow> contrast_;
};

// The frame of `path` at `seconds`, decoded by the real ffmpeg.
QImage frameAt(const QString& path, double seconds) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), QString::number(seconds),
                  QStringLiteral("-i"), path, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                  QStringLiteral("image2pipe"), QStringLiteral("-vcodec"), QStringLiteral("png"), QStringLiteral("-")});
    ffmpeg.waitForFinished(60000);
    return QImage::fromData(ffmpeg.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

// The sound of `path` as mono 48 kHz samples.
std::vector<float> soundOf(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-ac"),
                  QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-f"),
                  QStringLiteral("f32le"), QStringLiteral("-")});
    ffmpeg.waitForFinished(60000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// The level (root mean square) and the frequency (from zero crossings) of a stretch of sound.
struct Tone {
    double rms = 0;
    double hz = 0;
};

Tone toneBetween(const std::vector<float>& samples, double fromSeconds, double toSeconds) {
    const std::size_t from = std::size_t(fromSeconds * 48000);
    const std::size_t to = std::min(samples.size(), std::size_t(toSeconds * 48000));
    if (to <= from + 1) return {};
    double squares = 0;
    int crossings = 0;
    for (std::size_t index = from; index < to; ++index) {
        squares += double(samples[index]) * samples[index];
        if (index > from && (samples[index - 1] < 0) != (samples[index] < 0)) ++crossings;
    }
    const double seconds = double(to - from) / 48000.0;
    return {std::sqrt(squares / double(to - from)), crossings / 2.0 / seconds};
}

QImage mixOf(const QImage& a, const QImage& b) {
    QImage mixed(a.size(), QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            mixed.setPixel(x, y, qRgb((qRed(p) + qRed(q)) / 2, (qGreen(p) + qGreen(q)) / 2, (qBlue(p) + qBlue(q)) / 2));
        }
    }
    return mixed;
}

// Where an overlay clip lies on a picture of `size`: the middle of its box, a fifth of its side.
QRect overlayCentreIn(const QJsonObject& clip, QSize size) {
    double width = clip["size"].toObject()["w"].toDouble() * size.width();
    double height = clip["size"].toObject()["h"].toDouble() * size.height();
    // Round gauges are drawn square, on the larger side.
    if (isSquareOverlayId(clip["overlayId"].toString().toStdString())) width = height = std::max(width, height);
    const QPointF centre(clip["offset"].toObject()["dx"].toDouble() * size.width() + width / 2.0,
                         clip["offset"].toObject()["dy"].toDouble() * size.height() + height / 2.0);
    const double side = std::max(6.0, std::min(width, height) * 0.2);
    return QRectF(centre - QPointF(side / 2, side / 2), QSizeF(side, side)).toRect() & QRect(QPoint(), size);
}

// Where the overlays lie, the export's picture against the clip's frame with the overlays painted
// alone laid over it, as the export's own painters draw them at the placement the project saved.
// The H.264 encode softens sharp edges and moves colours a little (4:2:0 chroma, limited range), so
// each overlay's box may differ from that picture by kBoxTolerance levels on average, and each cell
// of it where an overlay draws (a needle, a digit, a letter of the title) by kCellTolerance. The
// same overlays painted a few pixels off their placement must lie clearly further from the export:
// the check sees where the needle and the digits stand, not only that something was drawn.
void expectOverlaysAsPainted(const QImage& exported, const QImage& source, const OverlaysPaintedAlone& painted,
                             int64_t frame, const QString& shot) {
    constexpr double kBoxTolerance = 8.0;
    constexpr double kCellTolerance = 24.0;
    constexpr int kCell = 16;
    const QImage alone = painted.paintedAt(frame);
    ASSERT_FALSE(alone.isNull());
    const QImage expected = laidOver(source, alone);
    const QImage misplaced = laidOver(source, painted.paintedAt(frame, QPoint(6, 6)));
    const QString folder = testOutputFolder(QStringLiteral("desktop/openbox"));
    alone.save(folder + QStringLiteral("/%1_overlays_alone.png").arg(shot));
    expected.save(folder + QStringLiteral("/%1_expected.png").arg(shot));
    const std::vector<PlacedOverlay> placed = painted.placedAt(frame);
    EXPECT_FALSE(placed.empty()) << "no overlay shows in frame " << frame;
    for (const PlacedOverlay& overlay : placed) {
        const QRect box = overlay.box & exported.rect();
        if (box.width() < kCell || box.height() < kCell) continue;
        const double asPainted = meanDifference(exported, expected, box);
        const double offPlace = meanDifference(exported, misplaced, box);
        double worstCell = 0;
        int drawnCells = 0;
        for (int y = box.top(); y + kCell <= box.bottom() + 1; y += kCell) {
            for (int x = box.left(); x + kCell <= box.right() + 1; x += kCell) {
                const QRect cell(x, y, kCell, kCell);
                // A cell where the overlay changes the picture: its drawing, not its empty margin.
                if (meanDifference(expected, source, cell) < 8.0) continue;
                ++drawnCells;
                worstCell = std::max(worstCell, meanDifference(exported, expected, cell));
            }
        }
        std::printf("export %s: %-12s box %4dx%-4d+%d+%d: %5.2f from the painted overlay, %5.2f from it %s, "
                    "%5.2f from the clip; worst of %d drawn cells %5.2f\n",
                    qPrintable(shot), overlay.overlayId.c_str(), box.width(), box.height(), box.x(), box.y(),
                    asPainted, offPlace, "6 px off", meanDifference(exported, source, box), drawnCells, worstCell);
        EXPECT_LT(asPainted, kBoxTolerance)
            << overlay.overlayId << " in frame " << frame << " is not the overlay painted where the project placed it";
        EXPECT_GT(offPlace, asPainted * 1.5)
            << overlay.overlayId << " in frame " << frame << " matches a misplaced overlay as well as a placed one";
        EXPECT_GT(drawnCells, 0) << overlay.overlayId << " draws nothing in frame " << frame;
        EXPECT_LT(worstCell, kCellTolerance)
            << overlay.overlayId << " in frame " << frame << " lacks part of its drawing (a needle, digits, text)";
    }
}

// The export judged as a person would: its size and length, its sound, the picture at three
// instants against the clips and the overlays, and the dissolve's middle a mix of both clips.
void expectExportAsMade(const QString& written, DesktopJob& job, const QJsonObject& timeline) {
    EXPECT_EQ(probeStream(written, QStringLiteral("stream=width,height")), QStringLiteral("1280,720"))
        << "the export does not keep the clips' resolution";
    EXPECT_EQ(probeStream(written, QStringLiteral("stream=r_frame_rate")), QStringLiteral("30/1"))
        << "the export does not keep the clips' frame rate";
    constexpr int kFps = 30;
    const OverlaysPaintedAlone painted(savedProjectFile(job.projectsFolder()), QSize(1280, 720), kFps);
    ASSERT_TRUE(painted.failure().isEmpty()) << painted.failure().toStdString();
    double endMs = 0;
    std::vector<QJsonObject> clips;
    for (const QJsonValue value : timeline["videoClips"].toArray()) clips.push_back(value.toObject());
    std::sort(clips.begin(), clips.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a["timelineStartMs"].toDouble() < b["timelineStartMs"].toDouble();
    });
    ASSERT_EQ(clips.size(), 3u);
    for (const QJsonObject& clip : clips) {
        endMs = std::max(endMs, clip["timelineStartMs"].toDouble() + clip["sourceOutMs"].toDouble() -
                                    clip["sourceInMs"].toDouble());
    }
    EXPECT_NEAR(probeStream(written, QStringLiteral("format=duration"), QString()).toDouble(), endMs / 1000.0, 0.15);
    EXPECT_NEAR(probeStream(written, QStringLiteral("stream=nb_read_frames")).toDouble(), endMs / 1000.0 * 30.0, 3.0);

    // The clips sound at 440, 660 and 880 Hz, each as loud as it was made.
    const std::vector<float> sound = soundOf(written);
    const double secondStart = clips[1]["timelineStartMs"].toDouble() / 1000.0;
    const Tone first = toneBetween(sound, 0.2, secondStart - 0.6);
    const Tone second = toneBetween(sound, secondStart + 0.6, secondStart + 1.4);
    const double thirdStart = clips[2]["timelineStartMs"].toDouble() / 1000.0;
    const Tone third = toneBetween(sound, thirdStart + 0.3, thirdStart + 1.5);
    EXPECT_NEAR(first.hz, 440, 20) << "the first clip's tone";
    EXPECT_NEAR(second.hz, 660, 25) << "the second clip's tone";
    EXPECT_NEAR(third.hz, 880, 30) << "the third clip's tone";
    for (const Tone& tone : {first, second, third}) {
        // lavfi's sine is an eighth of full scale: a level of about 0.088.
        EXPECT_NEAR(tone.rms, 0.088, 0.04) << "the exported sound is not as loud as the clips";
    }

    // Three instants: in the first clip, in the second, in the third. Away from the overlays the
    // picture is the clip's own frame; where an overlay lies it is not.
    const QRect corner(QPoint(20, 620), QSize(120, 80));
    const double instants[] = {0.5, secondStart + 0.8, clips[2]["timelineStartMs"].toDouble() / 1000.0 + 0.8};
    for (int index = 0; index < 3; ++index) {
        const double at = instants[index];
        const QImage exported = frameAt(written, at);
        ASSERT_FALSE(exported.isNull());
        exported.save(testOutputFolder(QStringLiteral("desktop/openbox")) + QStringLiteral("/export_%1.png").arg(index));
        const QJsonObject& clip = clips[std::size_t(index)];
        const double sourceSeconds =
            (at * 1000.0 - clip["timelineStartMs"].toDouble() + clip["sourceInMs"].toDouble()) / 1000.0;
        const QString sources[] = {job.firstClip(), job.secondClip(), job.thirdClip()};
        const QImage source = frameAt(sources[index], sourceSeconds);
        EXPECT_LT(meanDifference(exported, source, corner), 20.0)
            << "away from the overlays the export at " << at << " s is not the clip's frame";
        for (const QJsonValue value : timeline["overlayClips"].toArray()) {
            const QJsonObject overlay = value.toObject();
            if (overlay["timelineStartMs"].toDouble() > at * 1000 || overlay["timelineEndMs"].toDouble() < at * 1000)
                continue;
            EXPECT_GT(meanDifference(exported, source, overlayCentreIn(overlay, exported.size())), 20.0)
                << overlay["overlayId"].toString().toStdString() << " is not in the export at " << at << " s";
        }
        // The frame ffmpeg decoded for `at`: the first whose time is not before it.
        const auto frame = static_cast<int64_t>(std::ceil(at * kFps - 1e-6));
        expectOverlaysAsPainted(exported, source, painted, frame, QStringLiteral("export_%1").arg(index));
    }

    // The dissolve's middle: the outgoing and the incoming clip half and half.
    if (timeline["transitions"].toArray().isEmpty()) return;
    const QImage middle = frameAt(written, secondStart);
    const QImage outgoing = frameAt(job.firstClip(), std::min(secondStart, 1.95)).scaled(middle.size());
    const QImage incoming = frameAt(job.secondClip(), 0.0).scaled(middle.size());
    const QImage mixed = mixOf(outgoing, incoming);
    EXPECT_LT(meanDifference(middle, mixed, corner), meanDifference(middle, outgoing, corner))
        << "the dissolve's middle is the outgoing clip, not a mix";
    EXPECT_LT(meanDifference(middle, mixed, corner), meanDifference(middle, incoming, corner))
        << "the dissolve's middle is the incoming clip, not a mix";
}

// Each figure beside its goal, with the machine's load: on a shared machine a step over its goal
// may be the load's as much as the studio's.
void printBench(const char* run, const DesktopJob& job) {
    double load = -1.0;
    getloadavg(&load, 1);
    const auto verdict = [](qint64 ms, qint64 goal) { return ms < 0 ? "no change" : ms <= goal ? "met" : "over"; };
    std::printf("desktop bench (%s): the studio on %s, under a load of %.1f\n", run, qPrintable(measuredCoresText()),
                load);
    std::printf("desktop bench (%s): start to usable window %lld ms (goal <= 1500: %s)\n", run,
                static_cast<long long>(job.startMs()), verdict(job.startMs(), 1500));
    int over = 0;
    for (const StepTiming& timing : job.timings()) {
        std::printf("desktop bench (%s): %-28s input to changed frame %6lld ms (goal <= 100: %s)\n", run,
                    qPrintable(timing.step), static_cast<long long>(timing.inputToFrameMs),
                    verdict(timing.inputToFrameMs, 100));
        over += timing.inputToFrameMs > 100 ? 1 : 0;
    }
    std::printf("desktop bench (%s): %d of %zu steps over the goal\n", run, over, job.timings().size());
    std::fflush(stdout);
}

// The second clip, dragged from the file manager onto the picture.
void dropSecondClipOnThePicture(DesktopJob& job, DesktopTwin& twin) {
    ASSERT_TRUE(job.showFileManager(job.secondClip()));
    EXPECT_EQ(job.dragFileTo(job.onScreen(twin.pictureRect()).center()), QStringLiteral("dropped copy"))
        << "the picture refused a file dragged in from a file manager";
    ASSERT_TRUE(job.waitForSaved("videoClips", 2)) << "the clip dropped on the picture was never added";
    twin.addClips({job.secondClip()}, 2);
}

void expectReadableDialogs(const DesktopJob& job) {
    for (const ContrastRow& row : job.contrastRows()) {
        std::printf("dialog contrast: %-24s %5.2f:1 (text %s on %s)\n", qPrintable(row.dialog), row.ratio,
                    qPrintable(row.text.name()), qPrintable(row.background.name()));
        EXPECT_GE(row.ratio, 4.5) << row.dialog.toStdString() << "'s text cannot be read: " << row.ratio << ":1, "
                                  << row.text.name().toStdString() << " on " << row.background.name().toStdString();
    }
}

}  // namespace

// The whole job once, with openbox managing the windows.
TEST(DesktopRun, APersonImportsPlacesOverlaysEditsExportsAndReopensUnderAWindowManager) {
    DesktopJob job(WindowManager::openbox, QStringLiteral("openbox"));
    ASSERT_TRUE(job.session().started()) << job.session().failure().toStdString();
    ASSERT_NO_FATAL_FAILURE(job.makeClips());
    DesktopTwin twin;
    ASSERT_TRUE(twin.started());

    ASSERT_TRUE(job.startProgram()) << "the studio showed no usable window";
    twin.matchWindowSize(job.windowRect().size());
    job.checkStep(QStringLiteral("00_started"));

    // "Open Video" on the empty picture; the chooser answered by typing the path.
    const QRect picture = job.onScreen(twin.emptyPicture());
    QImage under = job.session().screenshot();
    job.session().click(picture.center());
    const std::optional<ShownWindow> chooser = job.waitForDialog(under);
    ASSERT_TRUE(chooser) << "Open Video showed no file chooser";
    job.checkDialogContrast(QStringLiteral("open_video_chooser"), *chooser);
    // The path typed first: the step is timed from the key that opens it, not from the typing.
    job.session().type(job.firstClip());
    job.waitForStill(chooser->rect);
    ASSERT_TRUE(job.inputUntilChanged(QStringLiteral("open video"), job.onScreen(twin.timelineRegion()),
                                      [&] { job.session().key("Return"); }))
        << "the chosen clip never reached the timeline";
    ASSERT_TRUE(job.waitForNoDialog());
    ASSERT_TRUE(job.waitForSaved("videoClips", 1)) << "the opened clip was never saved";
    twin.importClip(job.firstClip());
    job.checkStep(QStringLiteral("01_opened"));

    // Two more clips from the file manager: one onto the picture, one onto the timeline.
    ASSERT_NO_FATAL_FAILURE(dropSecondClipOnThePicture(job, twin));
    job.checkStep(QStringLiteral("02_dropped_on_picture"));
    ASSERT_TRUE(job.showFileManager(job.thirdClip()));
    EXPECT_EQ(job.dragFileTo(job.onScreen(twin.timelineRegion()).center()), QStringLiteral("dropped copy"))
        << "the timeline refused a file dragged in from a file manager";
    ASSERT_TRUE(job.waitForSaved("videoClips", 3)) << "the clip dropped on the timeline was never added";
    twin.addClips({job.thirdClip()}, 3);
    job.closeFileManager();
    job.checkStep(QStringLiteral("03_dropped_on_timeline"));

    // A dissolve from the plus at the first cut, undone and redone from the keyboard.
    // The plus stands just inside the top of the clips' row at the cut. Along the time it is where
    // the map puts it; the row's height may differ from the map's (a window that started small
    // keeps its squeezed timeline), so its top is read off the screen, where the clips' colours
    // begin beside the cut, and the timeline's other points shift with it.
    const QRect mapped = job.onScreen(twin.firstCutPlus());
    const std::optional<int> clipsTop = firstColouredRow(job.session().screenshot(), mapped.center().x() - 20,
                                                         mapped.top() - 120, mapped.bottom() + 200);
    ASSERT_TRUE(clipsTop) << "no clip shows beside the cut";
    const int timelineShift = *clipsTop + 1 - mapped.top();
    const QRect plus = mapped.translated(0, timelineShift);
    // The plus shows while the pointer is over the cut; its menu opens under the pointer, and
    // takes the keys only once it is there.
    const bool plusShown = job.inputUntilChanged(QStringLiteral("cut plus shown"), plus.adjusted(-8, -8, 8, 8),
                                                 [&] { job.session().moveTo(plus.center()); });
    EXPECT_TRUE(plusShown) << "the cut shows no plus under the pointer";
    // The menu opens below the pointer or, where the screen has no room, above it: it is found as
    // a new unframed window that reaches the plus, not as pixels on one side of it (a tooltip is
    // smaller; the manager's own frames were there before).
    QRect menuArea;
    const std::vector<QRect> popupsBefore = job.session().popupRects();
    const auto menuOpen = [&] {
        for (const QRect& popup : job.session().popupRects()) {
            if (std::find(popupsBefore.begin(), popupsBefore.end(), popup) == popupsBefore.end() &&
                popup.width() >= 100 && popup.height() >= 100 &&
                popup.adjusted(-12, -12, 12, 12).contains(plus.center())) {
                menuArea = popup;
                return true;
            }
        }
        return false;
    };
    const bool menuShown = plusShown && job.inputUntil(
                                            QStringLiteral("cut plus menu"),
                                            [&] { job.session().click(plus.center()); }, menuOpen);
    EXPECT_TRUE(menuShown) << "the plus opened no menu";
    bool dissolved = false;
    if (menuShown) {
        job.waitForStill(menuArea);
        job.checkStep(QStringLiteral("04_cut_menu"));
        job.session().key("Down");
        job.session().key("Return");
        dissolved = job.waitForSaved("transitions", 1);
    }
    EXPECT_TRUE(dissolved) << "the plus at the cut added no dissolve";
    job.checkStep(QStringLiteral("04_dissolved"));
    const QRect timeline = job.onScreen(twin.timelineRegion());
    if (dissolved) {
        const QPoint emptyTrack(timeline.right() - 40, timeline.bottom() - 30);
        job.session().click(emptyTrack);
        ASSERT_TRUE(job.inputUntilChanged(QStringLiteral("undo"), timeline,
                                          [&] { job.session().key("z", {"Control_L"}); }));
        ASSERT_TRUE(job.waitForSaved("transitions", 0)) << "Ctrl+Z in the timeline did not take the dissolve back";
        ASSERT_TRUE(job.inputUntilChanged(QStringLiteral("redo"), timeline,
                                          [&] { job.session().key("z", {"Control_L", "Shift_L"}); }));
        ASSERT_TRUE(job.waitForSaved("transitions", 1))
            << "Ctrl+Shift+Z in the timeline did not bring the dissolve back";
        job.checkStep(QStringLiteral("05_undo_redo"));
    }
    // The click on the empty track left the playhead at the timeline's end; the gauges go in at
    // the playhead, so it goes back to the start first, as the twin's playhead is.
    ASSERT_TRUE(job.inputUntilChanged(QStringLiteral("playhead to the start"), timeline,
                                      [&] { job.session().click(job.onScreen(twin.rulerStart()) + QPoint(0, timelineShift)); }));

    // Three gauges from the Gauges pane: two onto the picture, one onto the timeline.
    // The drags start from the pane's tiles, so the pane must be all there first.
    const QRect gaugesEntry = twin.railEntry(QStringLiteral("Gauges"));
    twin.openPane(QStringLiteral("Gauges"));
    ASSERT_TRUE(job.inputUntilShown(QStringLiteral("open gauges pane"), twin.leftPaneRegion(), twin.screenshot(),
                                    [&] { job.session().click(job.onScreen(gaugesEntry).center()); }))
        << "the Gauges pane never showed as the twin shows it";
    job.checkStep(QStringLiteral("06_gauges_pane"));
    // Airspeed and attitude draw without telemetry; the map (first) would not.
    const QPointF places[] = {{0.2, 0.3}, {0.6, 0.35}};
    for (int index = 0; index < 2; ++index) {
        const QPoint to = job.onScreen(twin.picturePoint(places[index].x(), places[index].y()));
        ASSERT_TRUE(job.inputUntilChanged(QStringLiteral("gauge %1 onto picture").arg(index + 1), job.windowRect(), [&] {
            job.session().drag(job.onScreen(twin.gaugeTile(index + 1)).center(), to);
        }));
        ASSERT_TRUE(job.waitForSaved("overlayClips", index + 1))
            << "gauge " << index + 1 << " dragged onto the picture was never placed";
        twin.dropGaugeTile(index + 1, places[index].x(), places[index].y());
        job.checkStep(QStringLiteral("07_gauge_%1_on_picture").arg(index + 1));
    }
    const QRect card = job.onScreen(twin.newestCard());
    ASSERT_TRUE(job.inputUntilChanged(QStringLiteral("gauge 3 onto timeline"), job.windowRect(), [&] {
        job.session().drag(job.onScreen(twin.gaugeTile(3)).center(), job.onScreen(twin.timelinePointAt(1500)));
    }));
    ASSERT_TRUE(job.waitForSaved("overlayClips", 3)) << "the gauge dragged onto the timeline was never placed";
    job.checkStep(QStringLiteral("08_gauge_on_timeline"));

    // The second gauge moved down on the picture, then made larger from its corner.
    const QJsonObject before = overlayClipAt(job.projectsFolder(), 1);
    ASSERT_TRUE(job.inputUntilChanged(QStringLiteral("move gauge"), job.windowRect(), [&] {
        job.session().drag(card.center(), card.center() + QPoint(0, 50), 6);
    }));
    ASSERT_TRUE(waitUntil([&] {
        return overlayClipAt(job.projectsFolder(), 1)["offset"].toObject()["dy"].toDouble() >
               before["offset"].toObject()["dy"].toDouble() + 0.03;
    })) << "moving the gauge on the picture was never saved";
    // Where the card went, as saved: the picture may hold it back short of the pointer.
    const int movedPx = int(std::lround(
        (overlayClipAt(job.projectsFolder(), 1)["offset"].toObject()["dy"].toDouble() -
         before["offset"].toObject()["dy"].toDouble()) *
        twin.pictureRect().height()));
    const QPoint moved(0, movedPx);
    // A click selects it again, which shows its handles.
    job.session().click(card.center() + moved);
    job.waitForStill(job.windowRect());
    job.checkStep(QStringLiteral("09_gauge_moved_selected"));
    // Its bottom-right handle, found as a person finds it: the corner of the selection frame.
    const std::optional<QPoint> handle =
        selectionCorner(job.session().screenshot(), card.translated(moved).adjusted(-40, -40, 40, 40));
    ASSERT_TRUE(handle) << "the selected gauge shows no selection frame";
    ASSERT_TRUE(job.inputUntilChanged(QStringLiteral("resize gauge"), job.windowRect(), [&] {
        job.session().drag(*handle - QPoint(3, 3), *handle + QPoint(27, 27), 6);
    }));
    ASSERT_TRUE(waitUntil([&] {
        return overlayClipAt(job.projectsFolder(), 1)["size"].toObject()["w"].toDouble() >
               before["size"].toObject()["w"].toDouble() + 0.01;
    })) << "resizing the gauge on the picture was never saved";
    job.checkStep(QStringLiteral("10_gauge_resized"));

    // A title from the Text pane onto the picture, its words typed and Export pressed at once,
    // while the title's field still holds the edit.
    const QRect textEntry = twin.railEntry(QStringLiteral("Text"));
    twin.openPane(QStringLiteral("Text"));
    ASSERT_TRUE(job.inputUntilShown(QStringLiteral("open text pane"), twin.leftPaneRegion(), twin.screenshot(),
                                    [&] { job.session().click(job.onScreen(textEntry).center()); }))
        << "the Text pane never showed as the twin shows it";
    const QPoint titleAt = job.onScreen(twin.picturePoint(0.5, 0.15));
    ASSERT_TRUE(job.inputUntilChanged(QStringLiteral("title onto picture"), job.windowRect(), [&] {
        job.session().drag(job.onScreen(twin.textTile()).center(), titleAt);
    }));
    ASSERT_TRUE(job.waitForSaved("overlayClips", 4)) << "the title dragged onto the picture was never placed";
    twin.dropTextTile(0.5, 0.15);
    job.checkStep(QStringLiteral("11_title_placed"));
    const QRect titleField = job.onScreen(twin.titleField());
    // The field shows its focus once it has it; keys typed before that go elsewhere.
    ASSERT_TRUE(job.inputUntilChanged(QStringLiteral("title field focused"), titleField,
                                      [&] { job.session().click(titleField.center()); }));
    job.waitForStill(titleField);
    job.session().key("a", {"Control_L"});
    job.session().type(QStringLiteral("Coast ride"));
    ASSERT_TRUE(job.inputUntilChanged(QStringLiteral("export at once"), job.windowRect(), [&] {
        job.session().click(job.onScreen(twin.exportButton()).center());
    }));
    twin.openExportPanel();
    // The title's field closed with its edit still pending: the edit must be kept, and the studio
    // must go on.
    EXPECT_TRUE(waitUntil([&] { return !job.programRunning() || savedTitle(job.projectsFolder()) == "Coast ride"; }))
        << "the title typed before Export was pressed was lost: " << savedTitle(job.projectsFolder());
    ASSERT_TRUE(job.programRunning()) << "the studio ended when Export was pressed while the title was being typed";
    job.checkStep(QStringLiteral("12_title_typed_export_pressed"));

    // Space plays, and Space again pauses: the picture moves, then stands still.
    const QRect shownPicture = job.onScreen(twin.pictureRect());
    ASSERT_TRUE(job.inputUntilChanged(QStringLiteral("space plays"), shownPicture, [&] { job.session().key("space"); }))
        << "Space in the timeline did not start playback";
    job.session().key("space");
    EXPECT_TRUE(job.waitForStill(shownPicture)) << "Space again did not pause playback";
    job.checkStep(QStringLiteral("13_space"));

    // Export: the panel's "Export Video", the folder typed into the chooser.
    under = job.session().screenshot();
    ASSERT_TRUE(job.inputUntilChanged(QStringLiteral("export video"), job.windowRect(), [&] {
        job.session().click(job.onScreen(twin.exportVideoButton()).center());
    }));
    const std::optional<ShownWindow> folderChooser = job.waitForDialog(under);
    ASSERT_TRUE(folderChooser) << "Export Video asked for no folder";
    job.checkDialogContrast(QStringLiteral("export_folder_chooser"), *folderChooser);
    job.session().type(job.exportFolder());
    job.session().key("Return");
    QString written;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList files = QDir(job.exportFolder()).entryList({QStringLiteral("*.mp4")}, QDir::Files);
            if (files.size() == 1) written = QDir(job.exportFolder()).filePath(files.front());
            return !written.isEmpty();
        },
        180000))
        << "the export never finished";
    job.checkStep(QStringLiteral("14_exported"));
    const QJsonObject exportedTimeline = savedTimeline(job.projectsFolder());

    // Quit, start again: the project comes back.
    ASSERT_TRUE(job.quitProgram()) << "closing the window did not end the studio";
    ASSERT_TRUE(job.startProgram()) << "the studio did not start again";
    EXPECT_TRUE(waitUntil([&] { return colouredShare(job.session().screenshot(), shownPicture) > 0.3; }, 60000))
        << "the started studio did not reopen the project's picture";
    job.checkStep(QStringLiteral("15_reopened"));
    EXPECT_EQ(savedTimeline(job.projectsFolder()), exportedTimeline) << "starting again changed the project";

    expectExportAsMade(written, job, exportedTimeline);
    printBench("openbox", job);
    expectReadableDialogs(job);
}

// Without a window manager the program places, frames and focuses its windows itself: the start,
// the file chooser, a file from the file manager and a gauge dragged onto the picture, then quit.
TEST(DesktopRun, WithoutAWindowManagerThePickerTheDropsAndQuittingWork) {
    DesktopJob job(WindowManager::none, QStringLiteral("no_manager"));
    ASSERT_TRUE(job.session().started()) << job.session().failure().toStdString();
    ASSERT_NO_FATAL_FAILURE(job.makeClips());
    DesktopTwin twin;
    ASSERT_TRUE(twin.started());
    ASSERT_TRUE(job.startProgram()) << "the studio showed no usable window";
    twin.matchWindowSize(job.windowRect().size());
    job.checkStep(QStringLiteral("00_started"));

    const QImage under = job.session().screenshot();
    job.session().click(job.onScreen(twin.emptyPicture()).center());
    const std::optional<ShownWindow> chooser = job.waitForDialog(under);
    ASSERT_TRUE(chooser) << "Open Video showed no file chooser";
    job.checkDialogContrast(QStringLiteral("open_video_chooser_no_manager"), *chooser);
    job.session().type(job.firstClip());
    job.session().key("Return");
    ASSERT_TRUE(job.waitForSaved("videoClips", 1)) << "the clip typed into the chooser was never opened";
    ASSERT_TRUE(job.waitForNoDialog());
    twin.importClip(job.firstClip());
    job.checkStep(QStringLiteral("01_opened"));

    ASSERT_NO_FATAL_FAILURE(dropSecondClipOnThePicture(job, twin));
    job.closeFileManager();
    job.checkStep(QStringLiteral("02_dropped_on_picture"));
    const QRect gaugesEntry = twin.railEntry(QStringLiteral("Gauges"));
    twin.openPane(QStringLiteral("Gauges"));
    ASSERT_TRUE(job.inputUntilShown(QStringLiteral("open gauges pane"), twin.leftPaneRegion(), twin.screenshot(),
                                    [&] { job.session().click(job.onScreen(gaugesEntry).center()); }))
        << "the Gauges pane never showed as the twin shows it";
    job.session().drag(job.onScreen(twin.gaugeTile(1)).center(), job.onScreen(twin.picturePoint(0.3, 0.3)));
    ASSERT_TRUE(job.waitForSaved("overlayClips", 1)) << "the gauge dragged onto the picture was never placed";
    job.checkStep(QStringLiteral("03_gauge_on_picture"));
    // The studio's own dialogs, each opened as a person opens it and closed with Escape: the
    // Gauges pane's sensors, and the File menu's entries picked with the keyboard.
    EXPECT_TRUE(job.checkDialogOpenedBy(QStringLiteral("telemetry_sensors"), [&] {
        job.session().click(job.onScreen(twin.sensorsButton()).center());
    }));
    const QPoint fileMenu = job.onScreen(twin.fileMenuTitle()).center();
    const auto fileMenuEntry = [&](int downs) {
        return [&job, fileMenu, downs] {
            job.session().click(fileMenu);
            job.waitForStill(QRect(fileMenu, QSize(240, 160)));
            for (int step = 0; step < downs; ++step) job.session().key("Down");
            job.session().key("Return");
        };
    };
    EXPECT_TRUE(job.checkDialogOpenedBy(QStringLiteral("start_a_new_project"), fileMenuEntry(1)));
    EXPECT_TRUE(job.checkDialogOpenedBy(QStringLiteral("project_library"), fileMenuEntry(2)));
    EXPECT_TRUE(job.checkDialogOpenedBy(QStringLiteral("rename_project"), fileMenuEntry(3)));
    EXPECT_EQ(savedCount(job.projectsFolder(), "videoClips"), 2) << "a dialog closed with Escape changed the project";

    // A clip gone from its folder: opening the project from the library lists it as missing.
    const QPoint firstOpen = twin.libraryFirstOpenInDialog();
    EXPECT_TRUE(job.quitProgram()) << "closing the window did not end the studio";
    ASSERT_TRUE(QFile::rename(job.secondClip(), job.secondClip() + QStringLiteral(".away")));
    ASSERT_TRUE(job.startProgram()) << "the studio did not start again";
    const QImage beforeLibrary = job.session().screenshot();
    fileMenuEntry(2)();
    const std::optional<ShownWindow> library = job.waitForDialog(beforeLibrary);
    ASSERT_TRUE(library) << "Open Project... showed no library";
    job.waitForStill(library->rect);
    EXPECT_TRUE(job.checkDialogOpenedBy(QStringLiteral("missing_media"), [&] {
        job.session().click(library->rect.topLeft() + firstOpen);
    }));
    EXPECT_TRUE(job.quitProgram()) << "closing the window did not end the studio";
    printBench("no manager", job);
    expectReadableDialogs(job);
}

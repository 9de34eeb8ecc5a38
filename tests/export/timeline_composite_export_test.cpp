/*
 * Runs whole timeline composite exports through the export controller and checks the files, status
 * texts, events and leftover folders that result. Source clips are generated with FFmpeg so that a
 * white flash and a beep fall on the same known times; the finished video is decoded again and the
 * two are compared. A test loads a project into project_, calls startExport, which installs the
 * export path on the controller and starts it, and waits on the returned future. Status changes
 * come back through studio_, where the fixture's handler lets a test cancel or remove the folder
 * in mid-export.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/app_data_folders.h"
#include "export/model/export_output.h"
#include "export/model/export_resolution_options.h"
#include "export/model/overlay_export_controller.h"
#include "export/paint/timeline_composite_export.h"
#include "export_studio_fixture.h"
#include "steered_ffmpeg.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/media_probe.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"
#include "updates/model/update_feature_gate.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::ffmpegOnPath;
using orvelle::testing::probeStream;

namespace {

// The clip generator, the frame slicer and the pixel loops share this size, so it has to change
// for all of them together. Both sides stay even because yuv420p halves them for colour, and the
// height is what puts "90p" into the published names.
constexpr int kWidth = 160;
constexpr int kHeight = 90;
// Matches the r=30 of the generated clips; a change to one needs the other, or flash times
// computed from frame indexes drift.
constexpr double kFrameSeconds = 1.0 / 30.0;

// Runs a program to its end, waiting up to 60 s, and returns its standard output. A non-zero exit
// code marks the test as failed and shows standard error, but the caller still goes on with
// whatever was printed.
QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// A clip whose bottom half flashes white for one frame, with a one-frame beep, at the source
// times t where (t + `phase`) modulo `period` is 0 (a frame time); `background` elsewhere.
void generateFlashingClip(const QString& path, double seconds, const QString& background, double period, double phase) {
    // The extra 0.01 s moves the flash frame off the point where mod wraps, so rounding cannot
    // drop it. With period 1 and phase 0.5, the frame at 0.5 s gives 0.01, which is below 0.02;
    // the frame before gives about 0.977 and the one after about 0.043, so exactly one frame turns
    // white.
    const QString when = QStringLiteral("lt(mod(t+%1\\,%2)\\,0.02)").arg(phase + 0.01).arg(period);
    const QString video = QStringLiteral(
                              "color=c=%1:s=%2x%3:r=30:d=%4,drawbox=x=0:y=ih/2:w=iw:h=ih/2:c=white:t=fill:"
                              "enable='%5'")
                              .arg(background)
                              .arg(kWidth)
                              .arg(kHeight)
                              .arg(seconds)
                              .arg(when);
    // The same period and phase as the picture, but the tone lasts a full frame, 1/30 s. The
    // 0.0005 again keeps the first sample off the wrap and starts the beep half a millisecond
    // before its flash.
    const QString audio = QStringLiteral("aevalsrc='if(lt(mod(t+%1,%2),%3),0.8*sin(2*PI*1000*t),0)':s=48000:d=%4")
                              .arg(phase + 0.0005)
                              .arg(period)
                              .arg(kFrameSeconds)
                              .arg(seconds);
    run(ffmpegOnPath(),
        {"-v",   "error",   "-y",      "-f",        "lavfi",    "-i",      video,  "-f",  "lavfi",     "-i", audio,
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
}

// Every frame as 8-bit grey.
std::vector<QByteArray> grayFrames(const QString& path) {
    // One grey pixel is one byte, so a frame is 160 * 90 = 14400 bytes with no header between
    // frames. Input of another size would still be cut into 14400-byte pieces, only at the wrong
    // places, so the caller checks width and height first.
    const QByteArray all = run(ffmpegOnPath(), {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    std::vector<QByteArray> frames;
    // The bound drops an incomplete frame at the end, and empty output gives an empty list.
    for (qsizetype at = 0; at + kWidth * kHeight <= all.size(); at += kWidth * kHeight) {
        frames.push_back(all.mid(at, kWidth * kHeight));
    }
    return frames;
}

// Averages the half-open rectangle [left, right) x [top, bottom). It must not be empty, because
// the sum is divided by its area.
double meanLuma(const QByteArray& frame, int top, int bottom, int left = 0, int right = kWidth) {
    double sum = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            // QByteArray holds plain char, which may be signed: without the cast a white pixel of
            // 255 could count as -1.
            sum += static_cast<unsigned char>(frame[y * kWidth + x]);
        }
    }
    return sum / ((bottom - top) * (right - left));
}

// The start times (s) of the beeps: the first 10 ms window of each loud run, from astats.
std::vector<double> beepStarts(const QString& path) {
    // At 48000 samples a second, 480 samples make one 10 ms window, and reset=1 makes astats
    // measure each window by itself. ametadata prints to standard output, so run returns the
    // levels as text: a "frame:" line carrying pts_time, then the level of that window.
    const QString printed =
        QString::fromUtf8(run(ffmpegOnPath(), {"-v", "error", "-i", path, "-vn", "-af",
                                               "aresample=48000,asetnsamples=n=480:p=0,astats=metadata=1:reset=1,"
                                               "ametadata=print:key=lavfi.astats.Overall.RMS_level:file=-",
                                               "-f", "null", "-"}));
    std::vector<double> starts;
    double time = 0;
    bool loud = false;
    for (const QString& line : printed.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("frame:"))) {
            // The time line comes before its level line, so the value is kept here until the level
            // is read.
            time = line.section(QStringLiteral("pts_time:"), 1).trimmed().toDouble();
        } else if (line.contains(QStringLiteral("RMS_level="))) {
            const QString level = line.section(QLatin1Char('='), 1).trimmed();
            // Digital silence prints as -inf and counts as quiet. A sine of amplitude 0.8 has an
            // RMS level of about -5 dB, far above the -30 dB limit, so small codec noise between
            // beeps does not count.
            const bool now = level != QStringLiteral("-inf") && level.toDouble() > -30;
            // Only the step from quiet to loud starts a beep; a tone of 33 ms covers several
            // windows and would otherwise be reported several times.
            if (now && !loud) {
                starts.push_back(time);
            }
            loud = now;
        }
    }
    return starts;
}

// Adds to the panel fixture the generated projects, a way to start an export with chosen services,
// and a view of the two folders an export writes to. Its handler on StudioState::changed runs for
// every change during an export, so a test's onStatus_ must guard any action that may happen only
// once.
class TimelineCompositeExport : public orvelle::testing::ExportPanelTest {
protected:
    TimelineCompositeExport() {
        QObject::connect(studio_.get(), &StudioState::changed, [this] {
            // Progress is recorded only while the export runs, so the final 1.0 of a completed
            // export does not hide a bar that filled up too early.
            if (studio_->exporting()) {
                highestRunningProgress_ = std::max(highestRunningProgress_, studio_->exportProgressValue());
            }
            if (onStatus_) {
                onStatus_();
            }
        });
    }

    static MediaAsset::Ptr asset(const std::string& id, const QString& path, double durationMs) {
        auto made =
            std::make_shared<MediaAsset>(*orvelle::testing::mediaAsset(id, kWidth, kHeight, 0, path.toStdString()));
        // Set on a fresh copy of the helper's asset, so the test's values touch no other object.
        // They must agree with the generated file: its length in milliseconds and 30 frames a
        // second.
        made->durationMs = durationMs;
        made->frameRate = 30;
        return made;
    }

    // Puts the arguments in the order the tests think in: where the clip starts, how long it
    // lasts, and where in the source it begins. A source time s therefore appears on the timeline
    // at startMs + (s - sourceInMs).
    static VideoClip::Ptr clip(const std::string& id, const std::string& assetId, double startMs, double durationMs,
                               double sourceInMs, int64_t track = 0) {
        return orvelle::testing::videoClip(id, startMs, durationMs, track, sourceInMs, assetId);
    }

    // A 1 s leading gap; an A-roll with seven cutaways over it and a two-frame one at 4.6 s; a 1 s
    // gap; two clips joined by a 500 ms dissolve; an airspeed gauge over [6510, 7110) ms. Flashes
    // and beeps land on the A-roll at timeline 1.5, 2.5, 3.5, 4.5 s, on each of the seven cutaways
    // 100 ms after its start, and at 6.5, 7.5, 8.3 and 9.3 s.
    void loadEditedTimeline() {
        const QString aRoll = media_.file(QStringLiteral("a-roll.mp4"));
        const QString cutaways = media_.file(QStringLiteral("cutaways.mp4"));
        const QString grey = media_.file(QStringLiteral("grey.mp4"));
        // Phase 0.5 with period 1 puts the flashes at source times 0.5, 1.5, 2.5 s and so on.
        generateFlashingClip(aRoll, 8, QStringLiteral("black"), 1.0, 0.5);
        // Phase 0.3 with period 0.5 puts the flashes at source times 0.2, 0.7, 1.2 s and so on.
        // The dark background stays far below the brightness at which the test counts a flash.
        generateFlashingClip(cutaways, 4, QStringLiteral("0x202020"), 0.5, 0.3);
        generateFlashingClip(grey, 3, QStringLiteral("gray"), 1.0, 0.5);

        Project project;
        project.projectId = "project-1";
        project.assets = makeSharedList<MediaAsset::Ptr>(
            {asset("a", aRoll, 8000), asset("b", cutaways, 4000), asset("c", grey, 3000)});
        std::vector<VideoClip::Ptr> clips{clip("a1", "a", 1000, 4000, 0)};
        int index = 0;
        for (const double start : {1200, 1700, 2200, 2700, 3200, 3700, 4200}) {
            // Each cutaway begins 500 ms further into the source, which is one flash period, so
            // its flash is always 100 ms after its start: number 2 starts at 1100 ms in the
            // source, and the flash at 1200 ms shows at timeline 2300 ms. None of them covers a
            // flash of the A-roll, as the first ends at 1450 ms and the next begins at 1700 ms.
            clips.push_back(clip("cut-" + std::to_string(index), "b", start, 250, 100 + 500 * index, 1));
            ++index;
        }
        // Two frames long, showing source 100 to about 167 ms. The nearest flash is at 200 ms, so
        // this clip adds a cut but no flash and no beep.
        clips.push_back(clip("blink", "b", 4600, 2000.0 / 30, 100, 1));
        // From source 5000 ms, the flashes at 5.5 and 6.5 s land on the timeline at 6.5 and 7.5 s.
        clips.push_back(clip("a2", "a", 6000, 2000, 5000));
        // From source 200 ms, the flashes at 0.5 and 1.5 s land at 8.3 and 9.3 s. The clip touches
        // the one before it at 8000 ms, where the dissolve needs its cut.
        clips.push_back(clip("c1", "c", 8000, 1700, 200));
        auto dissolve = std::make_shared<TimelineTransition>(
            *orvelle::testing::transition("dissolve", TimelineTransitionKind::crossDissolve, "a2", "c1"));
        // Centred on the cut at 8000 ms, the dissolve spans 7750 to 8250 ms. The flashes at 7.5
        // and 8.3 s lie outside it, so neither is dimmed by the blend.
        dissolve->durationMs = 500;
        // Neither end of the gauge falls on a frame time, so the test can tell whether the edges
        // are rounded to the right frame.
        auto gauge = orvelle::testing::overlayClip("gauge", 0, 6510, 7110, "airspeed")
                         ->copyWith({.offset = OverlayOffset{0.05, 0.05}, .size = OverlaySize{0.2, 0.2}});
        project.timeline = orvelle::testing::timelineOf(clips, {gauge})
                               ->copyWith({.transitions = makeSharedList<TimelineTransition::Ptr>({dissolve})});
        project_->loadProject(project);
    }

    // `name` of `seconds`, flashing and beeping each second, as the timeline's one clip.
    void loadOneClip(int seconds, const QString& name = QStringLiteral("ride.mp4")) {
        // The file name matters beyond the source: the export derives the published name from it,
        // as in ride_timeline_composite_90p.mp4.
        const QString video = media_.file(name);
        generateFlashingClip(video, seconds, QStringLiteral("black"), 1.0, 0.5);
        Project project;
        project.projectId = "project-1";
        project.assets = makeSharedList<MediaAsset::Ptr>({asset("v", video, seconds * 1000.0)});
        project.timeline = orvelle::testing::timelineOf({clip("c", "v", 0, seconds * 1000.0, 0)});
        project_->loadProject(project);
    }

    // Installs the export path on the current controller before each start, so a test that
    // replaces controller_ or passes its own services needs no other setup. The default services
    // leave the path to its own probing.
    QFuture<void> startExport(TimelineCompositeExportServices services = {}) {
        controller_->setExportPaths({.timelineComposite = timelineCompositeExportPath(*controller_, services)});
        return controller_->startExport(context_);
    }

    // Lists what is still in the temporary folder. Hidden entries are included, so a work file
    // with a leading dot also counts as left behind.
    QStringList leftovers() const {
        return QDir(temporary_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // Lists the destination folder in the same way, so a partly written hidden file shows up
    // beside the published video.
    QStringList published() const {
        return QDir(destination_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Stays at its highest value over all exports of one test; nothing resets it.
    double highestRunningProgress_ = 0;
    std::function<void()> onStatus_;
};

}  // namespace

// Checks the whole path at once: the retry after a failed hardware encoder, the removal of gaps,
// cutaways, the dissolve, the overlay's time range and the sync of sound and picture.
TEST_F(TimelineCompositeExport, GapsCutawaysAndADissolveKeepEveryBeepOnItsFlash) {
    loadEditedTimeline();
    // The hardware encoder the probe claims fails here; the whole timeline is encoded again.
    awaitFuture(startExport({.probeCapabilities =
                                 [](SubprocessRegistry&, const QString&) {
                                     return QtFuture::makeReadyFuture(FfmpegCapabilities{.nvenc = true});
                                 }}),
                120000);
    // The streamed error is evaluated only when the assertion fails, so reading the optional does
    // no harm after a successful export.
    ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete")) << studio_->exportError()->toStdString();
    EXPECT_TRUE(statusTexts_.contains(QStringLiteral("Hardware encoder unavailable. Retrying export...")));
    // A running export must stay below 1.0, also across the retry; only completion may show a full
    // bar.
    EXPECT_LT(highestRunningProgress_, 1.0);
    EXPECT_DOUBLE_EQ(studio_->exportProgressValue(), 1.0);
    const auto completed = lastEvent("export_completed");
    ASSERT_TRUE(completed);
    EXPECT_EQ((*completed)["codec"], "libx264");
    // One A-roll, seven cutaways, the two-frame clip and the two clips of the dissolve make 11.
    EXPECT_EQ((*completed)["timeline_clip_count"], 11);
    EXPECT_EQ((*completed)["timeline_overlay_clip_count"], 1);
    EXPECT_EQ(context_->snackBars.back(), QStringLiteral("Timeline composite export complete."));

    ASSERT_EQ(published(), QStringList{QStringLiteral("a-roll_timeline_composite_90p.mp4")});
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    const QString output = destination_.file(published()[0]);

    // 4 s of A-roll and 3.7 s after the gap: the gaps are not in the picture.
    constexpr int kFrames = 231;
    EXPECT_EQ(probeStream(output, "stream=codec_name,width,height,nb_read_frames", "v:0"),
              QStringLiteral("h264,160,90,%1").arg(kFrames));
    EXPECT_EQ(probeStream(output, "stream=codec_name", "a:0"), QStringLiteral("aac"));
    const double audioSeconds = probeStream(output, "stream=duration", "a:0").toDouble();
    EXPECT_NEAR(audioSeconds, kFrames * kFrameSeconds, 0.05) << "the sound lasts as long as the picture";

    const std::vector<QByteArray> frames = grayFrames(output);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    std::vector<double> flashes;
    for (size_t i = 0; i < frames.size(); ++i) {
        // Only the bottom half flashes, and the first five lines below the middle are left out so
        // that blur at the edge does not count. The limit of 180 lies between the grey background,
        // about 128, and white, so the grey clip does not count as one long flash.
        if (meanLuma(frames[i], kHeight / 2 + 5, kHeight) > 180) {
            flashes.push_back(static_cast<double>(i) * kFrameSeconds);
        }
    }
    // Four on the A-roll, seven on the cutaways and four after the second gap.
    EXPECT_EQ(flashes.size(), 15u);
    const std::vector<double> beeps = beepStarts(output);
    // Has to stop the test on a mismatch, because the loop below pairs beeps and flashes by index.
    ASSERT_EQ(beeps.size(), flashes.size());
    for (size_t i = 0; i < beeps.size(); ++i) {
        // Allows one frame, 33.3 ms, for the picture, plus the 10 ms window in which a beep is
        // found and 1 ms for rounding: about 44 ms in all. A gap removed from only one of the two
        // streams would shift it by a full second.
        EXPECT_LE(std::abs(beeps[i] - flashes[i]), kFrameSeconds + 0.011)
            << "beep " << i << " at " << beeps[i] << " s, flash at " << flashes[i] << " s";
    }

    // The dissolve's middle frame (timeline 8000 ms) blends black and grey.
    const double middle = meanLuma(frames[120 + 60], 0, kHeight / 2);
    // Half of black and half of grey gives about 64. Black alone, near 0, or grey alone, near 128,
    // falls outside the limits, so a hard cut at this point fails.
    EXPECT_GT(middle, 40);
    EXPECT_LT(middle, 100);

    // The gauge's box holds drawn pixels exactly in frames 136..153 (timeline 6533..7100 ms).
    for (int i = 125; i < 165; ++i) {
        const QByteArray& frame = frames[static_cast<size_t>(i)];
        int drawn = 0;
        for (int y = 5; y < 36; ++y) {
            for (int x = 8; x < 40; ++x) {
                drawn += static_cast<unsigned char>(frame[y * kWidth + x]) > 60 ? 1 : 0;
            }
        }
        // Frame 135 shows 6500 ms, before the start at 6510, and frame 136 shows 6533 ms. At the
        // end, frame 153 shows 7100 ms, still before 7110, and frame 154 shows 7133 ms. The
        // comparison fails both for a missing gauge and for one shown too long.
        EXPECT_EQ(drawn > 20, i >= 136 && i <= 153) << "frame " << i << ": " << drawn << " drawn pixels";
    }
}

TEST_F(TimelineCompositeExport, ADualLensClipFailsBeforeAnyEncodeAndLeavesNothing) {
    const QString dualLens = media_.file(QStringLiteral("VID_20260101_00_001.insv"));
    // Written as .mp4 and renamed afterwards, because FFmpeg chooses the container by the file's
    // extension.
    generateFlashingClip(media_.file(QStringLiteral("lens.mp4")), 1, QStringLiteral("black"), 1.0, 0.5);
    ASSERT_TRUE(QFile::rename(media_.file(QStringLiteral("lens.mp4")), dualLens));
    auto lens = std::make_shared<MediaAsset>(*asset("insv", dualLens, 1000));
    auto info = std::make_shared<Insta360AssetInfo>();
    // The kind set here marks the asset as a dual-lens recording; the file itself holds an
    // ordinary picture that FFmpeg could read.
    info->kind = Insta360SourceKind::sphericalInsv;
    lens->insta360 = info;
    Project project;
    project.projectId = "project-1";
    project.assets = makeSharedList<MediaAsset::Ptr>({lens});
    project.timeline = orvelle::testing::timelineOf({clip("lens", "insv", 0, 1000, 0)});
    project_->loadProject(project);

    // Another encoder cannot read the source either: a hardware encoder that passed its probe is not
    // followed by a retry.
    awaitFuture(startExport({.probeCapabilities =
                                 [](SubprocessRegistry&, const QString&) {
                                     return QtFuture::makeReadyFuture(FfmpegCapabilities{.nvenc = true});
                                 }}),
                60000);
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export failed"));
    // The claimed hardware encoder makes a retry possible in principle, so this shows that an
    // unusable source is not mistaken for an encoder failure.
    EXPECT_FALSE(statusTexts_.contains(QStringLiteral("Hardware encoder unavailable. Retrying export...")));
    ASSERT_TRUE(studio_->exportError());
    EXPECT_EQ(*studio_->exportError(),
              QStringLiteral("This 360 recording cannot be exported yet: VID_20260101_00_001.insv"));
    EXPECT_TRUE(published().isEmpty());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    ASSERT_TRUE(lastEvent("export_failed"));
}

TEST_F(TimelineCompositeExport, AnEditWhileTheFolderChooserIsOpenDoesNotReachTheExport) {
    loadOneClip(1);
    // The clip and its asset go away after the checks passed.
    context_->whileChoosing = [&] {
        Project emptied;
        emptied.projectId = "project-1";
        // Replaces the project under the same id while the export is waiting for a folder. The
        // export can complete only from what it took before the chooser opened, since the project
        // no longer holds a clip.
        project_->loadProject(emptied);
    };

    awaitFuture(startExport(), 60000);
    ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete")) << studio_->exportError()->toStdString();
    EXPECT_EQ(published(), QStringList{QStringLiteral("ride_timeline_composite_90p.mp4")});
}

TEST_F(TimelineCompositeExport, CancelRemovesEverything) {
    loadEditedTimeline();
    bool canceled = false;
    onStatus_ = [&] {
        // Waits for progress above 0.3 so that the cancel arrives in the middle of the work, when
        // there are files to remove. The flag keeps later status changes from asking again.
        if (!canceled && studio_->exportStatus() == QStringLiteral("Rendering timeline composite...") &&
            studio_->exportProgressValue() > 0.3) {
            canceled = true;
            controller_->requestCancel();
        }
    };
    awaitFuture(startExport(), 120000);
    // Without this check, an export too quick to be caught would fail below with a less clear
    // reason.
    EXPECT_TRUE(canceled);
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export canceled"));
    EXPECT_EQ(context_->snackBars.back(), QStringLiteral("Export canceled."));
    const auto cancelled = lastEvent("export_cancelled");
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->contains("resolution"));
    EXPECT_TRUE(published().isEmpty());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    // The recovery folder is where a finished video may be kept when it cannot be saved; a
    // canceled export must leave nothing there either.
    EXPECT_TRUE(QDir(appDataSubdirectory(QString::fromLatin1(kExportRecoveryFolderName)))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
    // The request has to be cleared with the export it stopped, or the next export would start out
    // canceled.
    EXPECT_FALSE(controller_->isCancelRequested());
}

TEST_F(TimelineCompositeExport, AnInputThatFailsItsProbeIsOfferedForRelinking) {
    const QString video = media_.file(QStringLiteral("ride.mp4"));
    generateFlashingClip(video, 1, QStringLiteral("black"), 1.0, 0.5);
    // The music file holds no sound at all.
    const QString music = media_.file(QStringLiteral("music.m4a"));
    // The file exists and can be opened, so the export fails on its content when it is probed and
    // not because it is missing.
    QFile silent(music);
    ASSERT_TRUE(silent.open(QIODevice::WriteOnly));
    silent.write("not a recording");
    silent.close();

    Project project;
    project.projectId = "project-1";
    project.assets = makeSharedList<MediaAsset::Ptr>({asset("a", video, 1000)});
    project.timeline = orvelle::testing::timelineOf({clip("v", "a", 0, 1000, 0)});
    orvelle::testing::addAudioClipOf(project, music);
    project_->loadProject(project);

    awaitFuture(startExport(), 60000);
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export failed"));
    ASSERT_TRUE(controller_->pendingSourceRelink());
    // The offer must name the music and not the video, which is in order, and it carries the
    // project's id so that it can be matched to the open project.
    EXPECT_EQ(controller_->pendingSourceRelink()->sourcePath, music.toStdString());
    EXPECT_EQ(controller_->pendingSourceRelink()->projectId, "project-1");
    EXPECT_TRUE(controller_->canRelinkFailedSource(*project_));
    EXPECT_TRUE(published().isEmpty());
}

namespace {

// The runs the steered FFmpeg tells apart: the audio mix and the segment encodes.
const QString kMixRun = QStringLiteral("192k");
// Later tests also look for this among the arguments of started processes. QStringList::contains
// compares whole arguments, so a path that merely includes the word does not count.
const QString kVideoRun = QStringLiteral("mpegts");

}  // namespace

// The sound is mixed while the picture encodes; whichever of the two is cancelled or fails, the
// other is stopped with it and nothing of either is left.
TEST_F(TimelineCompositeExport, TheMixBesideTheEncodeStopsWithItAndLeavesNothing) {
    // One way for the two parallel runs to end early. The held run is certain to be alive when the
    // other fails or the cancel comes, which removes any dependence on which is faster.
    struct Case {
        const char* what;
        QString hold;  // the run held until the cancel or the other run's failure
        QString fail;  // the run failing as on a full disk
        bool cancel;
        QString error;  // the failure shown; empty: canceled
    };
    const std::vector<Case> cases = {
        {"cancel during the mix", kMixRun, {}, true, {}},
        {"cancel during the encode", kVideoRun, {}, true, {}},
        {"the mix fails while the picture encodes", kVideoRun, kMixRun, false,
         QStringLiteral("Export audio mixing failed. Insufficient disk space.")},
        {"the encode fails while the sound mixes", kMixRun, kVideoRun, false,
         QStringLiteral("Export video encoding failed. Insufficient disk space.")},
    };
    loadOneClip(2);
    environment_.set("FFMPEG_BINARY_PATH", orvelle::testing::writeSteeredFfmpeg(media_));
    const QString pidFile = media_.file(QStringLiteral("held.pid"));

    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        // A pid file from the case before would be read at once and point to a process that is
        // already gone.
        QFile::remove(pidFile);
        environment_.set("HOLD_RUN", item.hold);
        environment_.set("HOLD_PID_FILE", pidFile);
        environment_.set("FAIL_RUN", item.fail);
        QFuture<void> exported = startExport();
        // Blocks until the held run has written its pid, so the cancel below cannot come before
        // that run has started.
        const pid_t held = orvelle::testing::readPidFile(pidFile, 60000);
        ASSERT_GT(held, 0);
        if (item.cancel) {
            controller_->requestCancel();
        }
        awaitFuture(exported, 60000);
        if (item.error.isEmpty()) {
            EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export canceled"));
        } else {
            EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export failed"));
            ASSERT_TRUE(studio_->exportError());
            EXPECT_EQ(*studio_->exportError(), item.error);
        }
        // Polls for up to 10 s, since the process may disappear a moment after the export has
        // reported its end.
        EXPECT_TRUE(orvelle::testing::waitUntil([&] { return !orvelle::testing::processAlive(held); }, 10000))
            << "the held run was stopped with the export";
        EXPECT_TRUE(published().isEmpty());
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        EXPECT_TRUE(QDir(appDataSubdirectory(QString::fromLatin1(kExportRecoveryFolderName)))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
}

TEST_F(TimelineCompositeExport, TheEncodersAreProbedOnceForTwoExports) {
    int preflights = 0;
    // Connected before the new controller is made, so that the probe it starts by itself is
    // counted as well. A preflight is recognised by its tiny black test source among the
    // arguments.
    QObject::connect(&registry_, &SubprocessRegistry::processRegistered, [&](const QProcess* process, SubprocessTag) {
        preflights += process->arguments().contains(QStringLiteral("color=c=black:s=64x64:r=1:d=0.1")) ? 1 : 0;
    });
    // A fresh start of the application: its probe runs in the background.
    controller_ = std::make_unique<OverlayExportController>(*analytics_, crash_, registry_);
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return !controller_->probingEncoders(); }, 30000));
    // Taken only after probing has ended; earlier, a late preflight of the startup probe would be
    // blamed on the exports.
    const int atStart = preflights;

    loadOneClip(1);
    for (int round = 0; round < 2; ++round) {
        awaitFuture(startExport(), 60000);
        ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete")) << studio_->exportError()->toStdString();
    }
    // Both exports use the same source name, so two files also show that the second did not
    // overwrite the first.
    EXPECT_EQ(published().size(), 2);
    EXPECT_EQ(preflights, atStart) << "neither export started a preflight";
    EXPECT_EQ(controller_->capabilityCache().probesStarted(), 1);
}

TEST_F(TimelineCompositeExport, AFolderThatCannotTakeTheVideoFailsBeforeTheEncode) {
    loadOneClip(1);
    // The chosen folder went away (a drive unplugged) before the export began.
    context_ = std::make_shared<orvelle::testing::PanelContext>(ExportModels{*studio_, *project_, nullptr, updates_},
                                                                destination_.file(QStringLiteral("unplugged")));
    // Counts segment encodes through the registry, which tells a failure before the encode from
    // one after it; the error text alone would not.
    int encodes = 0;
    QObject::connect(&registry_, &SubprocessRegistry::processRegistered, [&](const QProcess* process, SubprocessTag) {
        encodes += process->arguments().contains(kVideoRun) ? 1 : 0;
    });

    awaitFuture(startExport(), 60000);
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export failed"));
    ASSERT_TRUE(studio_->exportError());
    // System error 2 is ENOENT: the folder does not exist.
    EXPECT_EQ(*studio_->exportError(), QStringLiteral("Could not save to the selected folder. System error 2."));
    EXPECT_EQ(encodes, 0) << "nothing was encoded";
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(TimelineCompositeExport, AFolderLostDuringTheEncodeKeepsTheVideoAndSaysWhere) {
    loadOneClip(1);
    bool unplugged = false;
    onStatus_ = [&] {
        // The rendering status appears after the folder was checked, so removing it now lets the
        // export pass that check and fail only when it saves the finished video.
        if (!unplugged && studio_->exportStatus() == QStringLiteral("Rendering timeline composite...")) {
            unplugged = true;
            EXPECT_TRUE(QDir(destination_.path()).removeRecursively());
        }
    };

    awaitFuture(startExport(), 60000);
    ASSERT_TRUE(unplugged);
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export failed"));
    ASSERT_TRUE(studio_->exportError());
    const QString error = *studio_->exportError();
    const QString before = QStringLiteral(
        "Could not save to the selected folder. System error 2. "
        "Your completed video is preserved at: ");
    const QString after = QStringLiteral(". Copy it to another folder; you do not need to export again.");
    ASSERT_TRUE(error.startsWith(before) && error.endsWith(after)) << error.toStdString();
    // The path is what remains between the two fixed texts. The assertion above has to come first,
    // because the lengths only fit if both texts are there.
    const QString kept = error.sliced(before.size(), error.size() - before.size() - after.size());
    // One second at 30 frames a second: a full count shows that the encode ran to its end although
    // the folder was gone.
    EXPECT_EQ(probeStream(kept, "stream=codec_name,nb_read_frames", "v:0"), QStringLiteral("h264,30"))
        << "the whole video is where the message says";
    EXPECT_EQ(QDir(QFileInfo(kept).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QFileInfo(kept).fileName()})
        << "its work folder keeps only the video";
    EXPECT_EQ(context_->snackBars.back(), QStringLiteral("Export failed: ") + error);
}

// The export's name is the source's name and the export's suffix: a source name that is long but
// legal gives way, on a character boundary, to the suffix and to the counter of a second export.
TEST_F(TimelineCompositeExport, ALongSourceNameGivesAFileNameTheFolderTakes) {
    // A file name may take 255 bytes. With 27 for suffix and extension, 228 remain for the stem,
    // and 226 once "_2" is added. Letters of two bytes fit 114 and 113 times. Characters of three
    // bytes fit 76 times, then only 75 (225 bytes), since a 76th would need 228; that is why the
    // last case ends on half a pair.
    const QString suffix = QStringLiteral("_timeline_composite_90p");  // with ".mp4": 27 bytes
    struct Case {
        const char* what;
        QString stem;  // of the source, which is stem + ".mp4"
        QString first;
        QString second;
    };
    const QString accented = QStringLiteral("\u00E9");
    const QString japanese = QStringLiteral("\u65E5\u672C");
    const std::vector<Case> cases{
        {"236 x (240 bytes with .mp4)", QString(236, u'x'), QString(228, u'x') + suffix,
         QString(226, u'x') + suffix + QStringLiteral("_2")},
        {"two-byte letters", accented.repeated(118), accented.repeated(114) + suffix,
         accented.repeated(113) + suffix + QStringLiteral("_2")},
        {"three-byte characters", japanese.repeated(40), japanese.repeated(38) + suffix,
         japanese.repeated(37) + QStringLiteral("\u65E5") + suffix + QStringLiteral("_2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied for each case, so that its first export gets the name without a
        // counter.
        ASSERT_TRUE(QDir(destination_.path()).removeRecursively() && QDir().mkpath(destination_.path()));
        loadOneClip(1, c.stem + QStringLiteral(".mp4"));
        for (int round = 0; round < 2; ++round) {
            awaitFuture(startExport(), 60000);
            ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete"))
                << studio_->exportError().value_or(QString()).toStdString();
        }
        QStringList expected{c.first + QStringLiteral(".mp4"), c.second + QStringLiteral(".mp4")};
        // Both lists are sorted the same way, so the comparison does not depend on the order in
        // which the folder is listed.
        expected.sort();
        QStringList written = published();
        written.sort();
        EXPECT_EQ(written, expected);
        // The list holds the latest export only, not the one from the round before.
        EXPECT_EQ(studio_->exportedFiles(), QStringList{destination_.file(c.second + QStringLiteral(".mp4"))});
        EXPECT_EQ(probeStream(destination_.file(expected[0]), "stream=nb_read_frames", "v:0"), QStringLiteral("30"));
    }
}

// The chosen height is kept in the studio state, apart from the project, so it can be left over
// from another clip. The export has to check it against the clip at hand and fall back to the
// clip's own size.
TEST_F(TimelineCompositeExport, TheChosenHeightIsUsedOnlyWhereTheClipOffersIt) {
    struct Case {
        const char* name;
        int sourceWidth;
        int sourceHeight;
        std::optional<int> chosenHeight;
        QString size;            // the file's "width,height"
        const char* resolution;  // as the start event names it
    };
    const Case cases[] = {
        {"a chip below the clip's height", 1280, 720, 480, QStringLiteral("854,480"), "480p"},
        // 720 was chosen for an earlier, taller clip: this one is not blown up to it.
        {"a height the clip does not offer", 640, 360, 720, QStringLiteral("640,360"), "original"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString video = media_.file(QStringLiteral("clip-%1.mp4").arg(c.sourceHeight));
        run(ffmpegOnPath(), {"-v", "error", "-y", "-f", "lavfi", "-i",
                             QStringLiteral("color=c=black:s=%1x%2:r=30:d=1").arg(c.sourceWidth).arg(c.sourceHeight),
                             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", video});
        // Built without the asset helper, which would give it the fixed 160 x 90 instead of the
        // size of this file.
        auto source = std::make_shared<MediaAsset>(
            *orvelle::testing::mediaAsset("v", c.sourceWidth, c.sourceHeight, 0, video.toStdString()));
        source->durationMs = 1000;
        source->frameRate = 30;
        Project project;
        project.projectId = "project-1";
        project.assets = makeSharedList<MediaAsset::Ptr>({source});
        project.timeline = orvelle::testing::timelineOf({clip("c", "v", 0, 1000, 0)});
        project_->loadProject(project);
        studio_->setExportResolution(c.chosenHeight);

        awaitFuture(startExport(), 60000);
        ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete")) << studio_->exportError()->toStdString();
        ASSERT_EQ(studio_->exportedFiles().size(), 1);
        EXPECT_EQ(probeStream(studio_->exportedFiles()[0], "stream=width,height", "v:0"), c.size);
        const auto started = lastEvent("export_started");
        ASSERT_TRUE(started);
        // The start event has to name the size really used: for the 360-line clip that is
        // "original", although 720 was chosen.
        EXPECT_EQ((*started)["resolution"], c.resolution);
        const auto completed = lastEvent("export_completed");
        ASSERT_TRUE(completed);
        EXPECT_EQ((*completed)["resolution"], c.resolution);
    }
}

TEST_F(TimelineCompositeExport, EveryHeightChipOfASquarePixelClipGivesSquarePixels) {
    // 1280 x 720 at 480 lines is 853.3 x 480: the even width the framing scales to leaves the
    // picture's shape to a pixel aspect unless the export sets it back.
    const QString video = media_.file(QStringLiteral("clip-720.mp4"));
    run(ffmpegOnPath(), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=1", "-c:v", "libx264",
                         "-preset", "ultrafast", "-pix_fmt", "yuv420p", video});
    // Makes sure the source has square pixels, so that any other shape in the result comes from
    // the export.
    ASSERT_EQ(probeStream(video, "stream=sample_aspect_ratio", "v:0"), QStringLiteral("1:1"));
    auto source = std::make_shared<MediaAsset>(*orvelle::testing::mediaAsset("v", 1280, 720, 0, video.toStdString()));
    source->durationMs = 1000;
    source->frameRate = 30;
    const struct {
        const char* name;
        ClipFraming framing;
    } framings[] = {
        {"fit", {ClipFrameMode::fit, NormalizedRect::full()}},
        {"fill", {ClipFrameMode::crop, NormalizedRect::full()}},
        {"a crop", {ClipFrameMode::crop, {0.1, 0.1, 0.7, 0.6}}},
    };
    const std::vector<CompositeResolutionOption> chips = resolutionOptionsFor(720);
    ASSERT_GE(chips.size(), 2u) << "a 720-line clip offers its own size and smaller ones";
    // Each framing is tried at each offered height, because the rounding to an even width depends
    // on both.
    for (const auto& framing : framings) {
        for (const CompositeResolutionOption& chip : chips) {
            SCOPED_TRACE(std::string(framing.name) + " at " + chip.label.toStdString());
            auto shown = clip("c", "v", 0, 1000, 0);
            shown = shown->copyWith({.framing = framing.framing});
            Project project;
            project.projectId = "project-1";
            project.assets = makeSharedList<MediaAsset::Ptr>({source});
            project.timeline = orvelle::testing::timelineOf({shown});
            project_->loadProject(project);
            studio_->setExportResolution(chip.height);

            awaitFuture(startExport(), 60000);
            ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete"))
                << studio_->exportError().value_or(QString()).toStdString();
            ASSERT_EQ(studio_->exportedFiles().size(), 1);
            const QString written = studio_->exportedFiles()[0];
            // The chip for the clip's own size carries no height, so 720 is expected there.
            EXPECT_EQ(probeStream(written, "stream=height", "v:0"), QString::number(chip.height.value_or(720)));
            // A picture 854 wide and 480 high that kept the exact 16:9 shape would report
            // 1280:1281 here instead of 1:1.
            EXPECT_EQ(probeStream(written, "stream=sample_aspect_ratio", "v:0"), QStringLiteral("1:1"));
        }
    }
}

// The sound's files are probed while the picture already encodes; whatever the probes find, the
// outcome is the one of probing first: the mix when a layer survives, the video as it is when
// none does, the probe's failure (with the encode stopped) for an audio clip without sound.
TEST_F(TimelineCompositeExport, TheSoundIsProbedWhileThePictureEncodes) {
    using orvelle::testing::ProbeRelease;
    const QString silentName = QStringLiteral("silent.mp4");
    const std::vector<orvelle::testing::HeldProbeCase> cases = orvelle::testing::heldProbeCases(silentName);
    const QString silent = media_.file(silentName);
    // Has a picture but no audio stream. It serves both as a source without sound and as the file
    // of an audio clip that cannot be mixed.
    run(ffmpegOnPath(),
        {"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("testsrc2=s=%1x%2:r=30:d=2").arg(kWidth).arg(kHeight),
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", silent});
    orvelle::testing::HeldProbes probes(media_, environment_);
    int encodesStarted = 0;
    QObject::connect(&registry_, &SubprocessRegistry::processRegistered, [&](const QProcess* process, SubprocessTag) {
        encodesStarted += process->arguments().contains(QStringLiteral("mpegts")) ? 1 : 0;
    });
    std::vector<double> progress;
    // Collects the progress in the order it is reported, so that a step backwards can be seen
    // afterwards.
    onStatus_ = [&] {
        if (studio_->exporting()) {
            progress.push_back(studio_->exportProgressValue());
        }
    };

    for (const orvelle::testing::HeldProbeCase& item : cases) {
        SCOPED_TRACE(item.what);
        // Sets for each case which run is held or fails, before the export starts its first
        // process.
        probes.reset(item.holdEncode ? kVideoRun : QString(), item.failEncode ? kVideoRun : QString());
        const QString video = item.sourceHasSound ? media_.file(QStringLiteral("ride.mp4")) : silent;
        if (item.sourceHasSound) {
            generateFlashingClip(video, 2, QStringLiteral("black"), 1.0, 0.5);
        }
        Project project;
        project.projectId = "project-1";
        project.assets = makeSharedList<MediaAsset::Ptr>({asset("v", video, 2000)});
        project.timeline = orvelle::testing::timelineOf({clip("c", "v", 0, 2000, 0)});
        if (item.silentAudioClip) {
            orvelle::testing::addAudioClipOf(project, silent);
        }
        project_->loadProject(project);
        // Both records start empty for each case; otherwise an encode from the case before would
        // count, and its last progress would look like a step back.
        encodesStarted = 0;
        progress.clear();

        QFuture<void> exported = startExport();
        // Answers the held probes at the moment the case asks for and returns the pid of the held
        // encode, which the failure check below uses to see that it was stopped.
        const pid_t heldEncode = orvelle::testing::answerHeldProbes(
            probes, item.release, encodesStarted, item.holdEncode, QStringLiteral("segments.txt"),
            [&] { controller_->requestCancel(); }, exported);
        // Zero is accepted, since a case need not hold an encode; a negative result ends the test.
        ASSERT_GE(heldEncode, 0);
        awaitFuture(exported, 60000);

        if (item.release == ProbeRelease::afterACancel) {
            EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export canceled"));
            EXPECT_TRUE(published().isEmpty());
        } else if (!item.error.isEmpty()) {
            orvelle::testing::expectFailedWithTheEncodeStopped(*studio_, item.error, heldEncode);
            EXPECT_TRUE(published().isEmpty());
        } else {
            ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete"))
                << studio_->exportError().value_or(QString()).toStdString();
            ASSERT_EQ(published().size(), 1);
            const QString written = destination_.file(published().front());
            // Two seconds at 30 frames a second, whether or not sound was mixed in.
            EXPECT_EQ(probeStream(written, QStringLiteral("stream=nb_read_frames")), QStringLiteral("60"));
            // A source without sound must give a file with no audio stream at all, not one with a
            // silent track.
            EXPECT_EQ(probeStream(written, QStringLiteral("stream=codec_type"), QStringLiteral("a")),
                      item.sourceHasSound ? QStringLiteral("audio") : QString());
            // Equal neighbours are allowed; only a value lower than the one before it fails.
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "the bar never went back";
            // The next case expects exactly one published file, so this one has to go first.
            QFile::remove(written);
        }
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        EXPECT_TRUE(QDir(appDataSubdirectory(QString::fromLatin1(kExportRecoveryFolderName)))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
}

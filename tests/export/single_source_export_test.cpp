/*
 * Runs whole single-source exports with real FFmpeg processes and judges them by what they leave
 * behind: the studio's status and error, the events sent, and the files on disk. Tests generate
 * small clips, load one into the studio state, build a request from that state and wait for the
 * export's future; the first goes through the controller's startExport, the others call the export
 * directly with services they can replace. A failure or cancel shows in the studio state, not as
 * an exception from the future. The state has to be set up before the request is built, because
 * the overlays are read at that moment.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPromise>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "export/model/native_base_video.h"
#include "export/model/overlay_export_controller.h"
#include "export/model/single_source_export.h"
#include "export/paint/composite_overlay_frame.h"
#include "export/paint/single_source_export_path.h"
#include "export/model/single_source_overlays.h"
#include "export_studio_fixture.h"
#include "steered_ffmpeg.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/media_probe.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"
#include "telemetry/model/telemetry_dataset.h"
#include "updates/model/update_feature_gate.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::TempFolder;

namespace {

QString singleSourceExportFfmpeg() {
    return orvelle::testing::ffmpegOnPath();
}

// Each input is a lavfi source description, so no media files are needed. The container is forced
// to mp4 because some targets are named .insv, an ending from which FFmpeg could not choose one. A
// failed assertion here returns from this helper only; the calling test carries on.
void generate(const QStringList& inputs, const QString& path) {
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    for (const QString& input : inputs) {
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << input;
    }
    arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
              << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
              << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-f") << QStringLiteral("mp4")
              << path;
    ASSERT_EQ(QProcess::execute(singleSourceExportFfmpeg(), arguments), 0) << path.toStdString();
}

QString singleSourceExportProbe(const QString& path, const QString& entries,
                                const QString& stream = QStringLiteral("v:0")) {
    return orvelle::testing::probeStream(path, entries, stream);
}

// 1 s of video and 3 s of telemetry samples.
std::shared_ptr<const TelemetryDataset> oneSecondOfVideoWithThreeOfTelemetry() {
    std::vector<TelemetryRawSample> samples;
    // 31 samples, from 0 to 3000 ms. The mismatch is deliberate: an export of 30 frames followed
    // the video, while one that followed the telemetry would have 90.
    for (int ms = 0; ms <= 3000; ms += 100) {
        samples.push_back({static_cast<double>(ms), {0.0, 0.0, 9.8}, std::nullopt});
    }
    TelemetryStreams streams;
    streams.accl = makeSharedList(std::move(samples));
    return TelemetryDataset::create(1.0, 30.0, streams);
}

class SingleSourceExport : public orvelle::testing::ExportPanelTest {
protected:
    // The loaded video, as the workspace leaves it when no timeline clip shows it.
    void loadVideo(const QString& path, int64_t width, int64_t height, int64_t rotation) {
        // Width and height are those stored in the file, before any turn: 640 x 480 with a
        // rotation of 90 is displayed as 480 x 640.
        studio_->selectVideo(path);
        studio_->setVideoSize(width, height);
        studio_->setDetectedRotation(rotation);
    }

    // Leaves the dataset unset; a test that needs telemetry adds it. Overlays placed after this
    // call are not in the request.
    SingleSourceExportRequest requestFor(const QString& path) const {
        SingleSourceExportRequest request;
        request.videoPath = path;
        request.overlays = studio_->videoSurfaceOverlays();
        request.folder = destination_.path();
        return request;
    }

    // Skips startExport, so the test holds the request and services itself. A renderer given by
    // the test is kept, and the real one fills the gap otherwise. The generic lambda forwards
    // whatever it is called with, so the renderer's parameters need not be repeated here.
    QFuture<void> exportDirectly(SingleSourceExportRequest request, SingleSourceExportServices services = {}) {
        if (!services.renderOverlayFrame) {
            services.renderOverlayFrame = [](auto&&... arguments) {
                return renderCompositeOverlayFrame(std::forward<decltype(arguments)>(arguments)...);
            };
        }
        return runSingleSourceExport(*controller_, context_, std::move(request), std::move(services));
    }

    // A project whose one clip shows the dual-lens 360 recording at `path`, loaded as the video.
    void loadDualLensRecording(const QString& path, int64_t width, int64_t height) {
        Project project;
        project.projectId = "project-1";
        // The builder's asset is copied into a new object so that the 360 details can be added
        // before it is shared with the project. The spherical kind together with two video tracks
        // is what describes a dual-lens recording, the sort that needs a native pre-render.
        auto asset = std::make_shared<MediaAsset>(
            *orvelle::testing::mediaAsset("asset-1", width, height, 0, path.toStdString()));
        auto insta = std::make_shared<Insta360AssetInfo>();
        insta->kind = Insta360SourceKind::sphericalInsv;
        insta->videoTrackCount = 2;
        asset->insta360 = insta;
        project.assets = makeSharedList<MediaAsset::Ptr>({asset});
        project.timeline = orvelle::testing::timelineOf({orvelle::testing::videoClip("clip-1", 0, 1000)});
        project_->loadProject(project);
        loadVideo(path, width, height, 0);
    }

    // Bare names of regular files. QDir leaves out subfolders and hidden files here, so the
    // leftover checks do not see those.
    QStringList filesIn(const TempFolder& folder) const { return QDir(folder.path()).entryList(QDir::Files); }
};

}  // namespace

TEST_F(SingleSourceExport, TheControllerExportsTheLoadedVideoAtItsSizeWithTheOverlayInItsRegion) {
    // The source size is as stored; width and height are what the export should have. An empty
    // chosenHeight means no resolution was picked.
    struct Case {
        const char* name;
        QString sourceName;
        int64_t sourceWidth;
        int64_t sourceHeight;
        int64_t rotation;
        std::optional<int> chosenHeight;
        bool overlay;
        int64_t width;
        int64_t height;
        QString fileName;
        const char* resolution;  // as the start event names it
    };
    // In the second case 640 x 480 is displayed as 480 x 640, and 480 lines of that give 480 * 480
    // / 640 = 360 columns. The file name carries the height really written, 240p, even where the
    // start event says "original".
    const std::vector<Case> cases{
        {"upright with a gauge", QStringLiteral("ride"), 320, 240, 0, std::nullopt, true, 320, 240,
         QStringLiteral("ride_composite_240p.mp4"), "original"},
        {"quarter turn, no overlay, 480 lines", QStringLiteral("turned"), 640, 480, 90, 480, false, 360, 480,
         QStringLiteral("turned_composite_480p.mp4"), "480p"},
        // 720 was chosen for an earlier, taller video: this one is not blown up to it.
        {"a height this source does not offer", QStringLiteral("small"), 320, 240, 0, 720, false, 320, 240,
         QStringLiteral("small_composite_240p.mp4"), "original"},
        // 853.3 columns rounded to 854: the scale alone would leave pixels of 1280:1281.
        {"720 lines at 480", QStringLiteral("wide"), 1280, 720, 0, 480, false, 854, 480,
         QStringLiteral("wide_composite_480p.mp4"), "480p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A black picture with a tone: 1 s of it, telemetry for 3 s.
        const QString source = media_.file(c.sourceName + QStringLiteral(".mp4"));
        generate({QStringLiteral("color=c=black:s=%1x%2:r=30:d=1").arg(c.sourceWidth).arg(c.sourceHeight),
                  QStringLiteral("sine=f=440:d=1:sample_rate=48000")},
                 source);
        loadVideo(source, c.sourceWidth, c.sourceHeight, c.rotation);
        studio_->setExportResolution(c.chosenHeight);
        // The studio lives through all the cases, so the gauge placed by the first one would still
        // be on the video in the next unless every overlay were put away first.
        for (const OverlayDefinition& overlay : studio_->videoSurfaceOverlays()) {
            studio_->moveOverlayToTray(std::string(overlay.id));
        }
        if (c.overlay) {
            studio_->placeOverlayOnVideo("attitude", QPointF(0.6, 0.6));
        }
        const auto dataset = oneSecondOfVideoWithThreeOfTelemetry();
        // The controller reads telemetry from the telemetry state; without one the request has none,
        // so the dataset goes in through the path the controller calls.
        controller_->setExportPaths({.singleSource = [&, dataset](auto context, SingleSourceExportRequest request) {
            // Only the dataset is added. The rest of the request is the controller's own, and the
            // real export path takes it from here.
            request.dataset = dataset;
            return singleSourceExportPath(*controller_)(std::move(context), std::move(request));
        }});
        awaitFuture(controller_->startExport(context_), 120000);

        ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete"))
            << studio_->exportError().value_or(QString()).toStdString();
        const QString written = QDir(destination_.path()).filePath(c.fileName);
        // Holds in later rounds too, so the list names the files of the latest export and does not
        // grow.
        EXPECT_EQ(studio_->exportedFiles(), QStringList{written});
        EXPECT_EQ(singleSourceExportProbe(written, QStringLiteral("stream=width,height")),
                  QStringLiteral("%1,%2").arg(c.width).arg(c.height));
        // The sources have square pixels, and so has every export of them.
        EXPECT_EQ(singleSourceExportProbe(written, QStringLiteral("stream=sample_aspect_ratio")),
                  QStringLiteral("1:1"));
        // Frames and sound follow the 1 s of video, not the 3 s of telemetry.
        EXPECT_EQ(singleSourceExportProbe(written, QStringLiteral("stream=nb_read_frames")), QStringLiteral("30"));
        EXPECT_NEAR(
            singleSourceExportProbe(written, QStringLiteral("stream=duration"), QStringLiteral("a:0")).toDouble(), 1.0,
            0.05);

        const std::optional<Json> started = lastEvent("export_started");
        ASSERT_TRUE(started);
        EXPECT_EQ((*started)["resolution"], c.resolution);
        const std::optional<Json> completed = lastEvent("export_completed");
        ASSERT_TRUE(completed);
        // The event names the encoder, not the format: a hardware encoder would also produce h264
        // but would show a different name here.
        EXPECT_EQ((*completed)["codec"], "libx264");
        EXPECT_TRUE(context_->snackBars.back().startsWith(QStringLiteral("Composite export complete. Timing: total ")));

        const QByteArray gray = orvelle::testing::firstFrameBytes(written, QStringLiteral("gray"));
        // One byte a pixel, so 320 x 240 gives 76800 bytes and pixel (x, y) is at y * width + x.
        // The loops below index without further checks and rely on this.
        ASSERT_EQ(gray.size(), c.width * c.height);
        // Height comes before width, here and in overlayRegionFor. Swapping them would still
        // compile.
        const std::vector<CompositeOverlayLayout> layouts = compositeOverlayLayouts(
            c.height, c.width, [&](std::string_view id) { return studio_->overlayState(id); },
            studio_->videoSurfaceOverlays());
        if (!c.overlay) {
            // One transparent pixel per frame: the picture stays black.
            EXPECT_TRUE(layouts.empty());
            // Coverage is the region's share of the picture, and a single pixel of 360 x 480 is 1
            // / 172800, about 5.8e-6. The tolerance is far below that, so a coverage of zero would
            // not pass.
            EXPECT_NEAR((*completed)["overlay_region_coverage"].get<double>(),
                        1.0 / static_cast<double>(c.width * c.height), 1e-9);
            EXPECT_LT(*std::max_element(gray.begin(), gray.end()), 40);
            continue;
        }
        // The gauge is drawn, and only inside its region (2 pixels allowed for chroma blur).
        const OverlayRegion region = overlayRegionFor(layouts, c.height, c.width);
        int lit = 0;
        int litOutside = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // The cast keeps values above 127 from turning negative where char is signed,
                // which would make the brightest pixels count as dark.
                const bool bright = static_cast<unsigned char>(gray[static_cast<qsizetype>(y * c.width + x)]) > 60;
                const bool inside = x >= region.x - 2 && x < region.x + region.width + 2 && y >= region.y - 2 &&
                                    y < region.y + region.height + 2;
                (inside ? lit : litOutside) += bright ? 1 : 0;
            }
        }
        // A tenth of the region is enough to show that something was drawn, since a gauge does not
        // fill its rectangle. Outside the widened region not one bright pixel is allowed.
        EXPECT_GT(lit, region.area() / 10);
        EXPECT_EQ(litOutside, 0);
    }
}

TEST_F(SingleSourceExport, AHardwareEncoderFailingHereGivesWayToLibx264) {
    const QString source = media_.file(QStringLiteral("ride.mp4"));
    generate({QStringLiteral("testsrc2=s=160x120:r=30:d=1"), QStringLiteral("sine=f=440:d=1:sample_rate=48000")},
             source);
    loadVideo(source, 160, 120, 0);
    SingleSourceExportRequest request = requestFor(source);
    request.dataset = oneSecondOfVideoWithThreeOfTelemetry();
    SingleSourceExportServices services;
    // As if NVENC had passed its probe: its encode fails on this machine.
    services.probeCapabilities = [](SubprocessRegistry&, const QString&) {
        // The other capabilities keep their defaults, so NVENC is the hardware encoder that gets
        // tried.
        return QtFuture::makeReadyFuture(FfmpegCapabilities{.nvenc = true});
    };
    awaitFuture(exportDirectly(request, services), 120000);

    ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete"))
        << studio_->exportError().value_or(QString()).toStdString();
    // Looks through the collected texts because this one has been replaced by the final status
    // once the export is over.
    EXPECT_TRUE(statusTexts_.contains(QStringLiteral("Hardware encoder unavailable. Retrying export...")));
    // This is the check that tells the encoders apart. The file's codec name below would be h264
    // with either of them.
    EXPECT_EQ((*lastEvent("export_completed"))["codec"], "libx264");
    EXPECT_EQ(singleSourceExportProbe(studio_->exportedFiles().value(0), QStringLiteral("stream=codec_name")),
              QStringLiteral("h264"));
}

// A source name that is long but legal gives way to the export's suffix and, on a second export,
// to its counter: each name fits a folder entry and keeps its characters whole.
TEST_F(SingleSourceExport, ALongSourceNameGivesAFileNameTheFolderTakes) {
    const QString suffix = QStringLiteral("_composite_120p");  // with ".mp4": 19 bytes, 236 left
    const QString japanese = QStringLiteral("\u65E5\u672C");
    const QString source = media_.file(japanese.repeated(40) + QStringLiteral(".mp4"));  // 244 bytes
    generate({QStringLiteral("testsrc2=s=160x120:r=30:d=1"), QStringLiteral("sine=f=440:d=1:sample_rate=48000")},
             source);
    loadVideo(source, 160, 120, 0);
    // Each Japanese pair takes 6 bytes in UTF-8. Of the 255 bytes a name may have, 19 go to the
    // suffix and ending, and 236 / 6 leaves 39 whole pairs, or 234 bytes; one more character would
    // need 237. With "_2" added 234 bytes remain, which 39 pairs fill exactly.
    const QStringList expected{japanese.repeated(39) + suffix + QStringLiteral(".mp4"),
                               japanese.repeated(39) + suffix + QStringLiteral("_2.mp4")};
    // The folder is not emptied between the rounds: the counter appears because the first export's
    // file is still there.
    for (const QString& name : expected) {
        SingleSourceExportRequest request = requestFor(source);
        request.dataset = oneSecondOfVideoWithThreeOfTelemetry();
        awaitFuture(exportDirectly(request), 120000);
        ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete"))
            << studio_->exportError().value_or(QString()).toStdString();
        const QString written = QDir(destination_.path()).filePath(name);
        EXPECT_EQ(studio_->exportedFiles(), QStringList{written});
        EXPECT_EQ(singleSourceExportProbe(written, QStringLiteral("stream=nb_read_frames")), QStringLiteral("30"));
    }
}

TEST_F(SingleSourceExport, ACancelMidEncodeLeavesNeitherTheVideoNorItsScripts) {
    // A project clip with a moving flat reframe: the export writes its crop script first.
    const QString source = media_.file(QStringLiteral("long.mp4"));
    // Thirty seconds of video give the encode enough work to be still running when the cancel
    // arrives.
    generate({QStringLiteral("testsrc2=s=320x240:r=30:d=30"), QStringLiteral("sine=f=440:d=30:sample_rate=48000")},
             source);
    Project project;
    project.projectId = "project-1";
    project.assets =
        makeSharedList<MediaAsset::Ptr>({orvelle::testing::mediaAsset("asset-1", 320, 240, 0, source.toStdString())});
    auto clip = std::make_shared<VideoClip>(*orvelle::testing::videoClip("clip-1", 0, 30000));
    clip->flatReframe = FlatClipReframeSettings{true, {}};
    // The crop goes from the whole picture to its middle half in each direction over the clip's
    // length. The two rectangles have to differ for the reframe to move.
    for (const auto& [ms, rect] :
         {std::pair{0.0, NormalizedRect::full()}, std::pair{30000.0, NormalizedRect{0.25, 0.25, 0.5, 0.5}}}) {
        FlatReframeKeyframe keyframe;
        keyframe.sourceTimeMs = ms;
        keyframe.viewport.cropRect = rect;
        keyframe.interpolation = "linear";
        clip->flatReframe->keyframes.push_back(keyframe);
    }
    project.timeline = orvelle::testing::timelineOf({clip});
    project_->loadProject(project);
    loadVideo(source, 320, 240, 0);

    const QFuture<void> exported = exportDirectly(requestFor(source));
    // Waiting for progress as well as the status makes sure that the encode is under way. A cancel
    // sent earlier would test the preparation instead.
    ASSERT_TRUE(orvelle::testing::waitUntil(
        [&] {
            return studio_->exportStatus() == QStringLiteral("Rendering overlays and encoding...") &&
                   studio_->exportProgressValue() > 0.1;
        },
        120000));
    const QStringList scripts = filesIn(temporary_).filter(QStringLiteral("orvelle_reframe_flat_"));
    // Shows that the script did exist, without which finding none after the cancel would prove
    // nothing.
    ASSERT_EQ(scripts.size(), 1);
    controller_->requestCancel();
    awaitFuture(exported, 60000);

    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export canceled"));
    EXPECT_EQ(context_->snackBars.back(), QStringLiteral("Export canceled."));
    EXPECT_EQ((*lastEvent("export_started"))["resolution"], "original");
    EXPECT_FALSE(lastEvent("export_cancelled")->contains("resolution"));
    // Stopping FFmpeg because of a cancel is not a failure, so nothing is reported for it.
    EXPECT_TRUE(crash_.reports.empty());
    EXPECT_EQ(filesIn(destination_), QStringList());
    EXPECT_EQ(filesIn(temporary_).filter(QStringLiteral("orvelle_")), QStringList());
}

TEST_F(SingleSourceExport, FailuresEndTheExportWithTheirOwnTextAndLeaveNoFile) {
    // An early FFmpeg failure (a file with sound but no picture): its error output is in the message.
    const QString soundOnly = media_.file(QStringLiteral("sound_only.mp4"));
    ASSERT_EQ(
        QProcess::execute(singleSourceExportFfmpeg(),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("sine=f=440:d=1:sample_rate=48000"), soundOnly}),
        0);
    // The size is stated by hand although the file has no picture. That lets the export get as far
    // as starting FFmpeg, whose own complaint is what the test is after.
    loadVideo(soundOnly, 320, 240, 0);
    SingleSourceExportRequest request = requestFor(soundOnly);
    request.dataset = oneSecondOfVideoWithThreeOfTelemetry();
    awaitFuture(exportDirectly(request), 60000);
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export failed"));
    const QString error = studio_->exportError().value_or(QString());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Exception: FFmpeg composite failed"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("matches no streams"))) << error.toStdString();
    // Reported once as the export's failure (the registry reports the FFmpeg exit on its own).
    EXPECT_EQ(std::count_if(crash_.reports.begin(), crash_.reports.end(),
                            [](const auto& report) { return report.operation == FailureOperation::exportVideo; }),
              1);

    // A dual-lens 360 clip needs the native pre-render, which is not there: no FFmpeg runs at all.
    const QString log = media_.file(QStringLiteral("ffmpeg.log"));
    // From here on FFmpeg is a fake program that is told where to keep its log, so the missing log
    // below stands for no run. The switch comes after the first half because that half needs the
    // real program's error text.
    environment_.set("FFMPEG_BINARY_PATH", orvelle::testing::builtProgram(QStringLiteral("fake_ffmpeg")));
    environment_.set("FAKE_FFMPEG_LOG", log);
    // The recording is only a path, as no file is created for it. With no renderNativeBaseVideo
    // service given, the export has to stop before anything opens it.
    const QString lenses = media_.file(QStringLiteral("VID_0001.insv"));
    loadDualLensRecording(lenses, 2880, 2880);
    awaitFuture(exportDirectly(requestFor(lenses)), 60000);
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export failed"));
    EXPECT_EQ(studio_->exportError(), nativeBaseVideoUnavailableMessage(lenses.toStdString()));
    EXPECT_FALSE(QFile::exists(log));
    // Checked after both failures, so one look covers what either of them could have left.
    EXPECT_EQ(filesIn(destination_), QStringList());
    EXPECT_EQ(filesIn(temporary_).filter(QStringLiteral("orvelle_")), QStringList());
}

TEST_F(SingleSourceExport, ACancelDuringTheNativeRenderEndsOnlyOnceTheHostAnswersAndLeavesNoFile) {
    // The recording has sound, so its mix runs beside the render and ends with the cancel.
    const QString lenses = media_.file(QStringLiteral("VID_0003.insv"));
    generate({QStringLiteral("testsrc2=s=320x160:r=30:d=1"), QStringLiteral("sine=f=440:d=1:sample_rate=48000")},
             lenses);
    loadDualLensRecording(lenses, 320, 160);
    // Stands for the host's answer, which the test holds back until it has seen the export wait.
    // Both this and target are captured by reference, so the export must have ended before the
    // test returns.
    QPromise<QString> host;
    QString target;
    SingleSourceExportServices services;
    // Cancelling from inside the service puts the cancel exactly where the host has taken the job
    // but not answered it. No timing is involved.
    services.renderNativeBaseVideo = [&](const NativeBaseVideoJob& job) {
        target = job.outputPath;
        controller_->requestCancel();
        host.start();
        return host.future();
    };
    const QFuture<void> exported = exportDirectly(requestFor(lenses), services);
    // The host's job cannot be stopped: the export waits for it however the other branch ends.
    EXPECT_FALSE(orvelle::testing::waitUntil([&] { return exported.isFinished(); }, 3000));
    ASSERT_FALSE(target.isEmpty());
    // Written only after the cancel, as a host that finishes late would do. An export that cleaned
    // up without waiting would miss this file, and the temporary folder check at the end would
    // find it.
    generate({QStringLiteral("color=c=gray:s=320x160:r=30:d=1")}, target);
    host.addResult(target);
    host.finish();
    awaitFuture(exported, 60000);
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export canceled"));
    EXPECT_EQ(filesIn(destination_), QStringList());
    EXPECT_EQ(filesIn(temporary_).filter(QStringLiteral("orvelle_")), QStringList());
}

TEST_F(SingleSourceExport, ANativeBaseVideoStandsInForTheSourceAndGoesWithAFailure) {
    // A dual-lens recording (a plain clip with sound stands in for its file) on the timeline.
    const QString lenses = media_.file(QStringLiteral("VID_0002.insv"));
    generate({QStringLiteral("testsrc2=s=320x160:r=30:d=1"), QStringLiteral("sine=f=440:d=1:sample_rate=48000")},
             lenses);
    loadDualLensRecording(lenses, 320, 160);

    // The failing round comes second and looks at its own target, because the file from the
    // successful round is still in the temporary folder.
    for (const bool renders : {true, false}) {
        SCOPED_TRACE(renders);
        QString target;
        SingleSourceExportServices services;
        services.renderNativeBaseVideo = [&](const NativeBaseVideoJob& job) {
            target = job.outputPath;
            job.onProgress(0.5);
            // The host's flat picture at the export's size and rate; a failing host leaves part of it.
            generate({QStringLiteral("color=c=gray:s=%1x%2:r=%3:d=1").arg(job.width).arg(job.height).arg(job.fps)},
                     job.outputPath);
            return renders ? QtFuture::makeReadyFuture(job.outputPath)
                           : QtFuture::makeExceptionalFuture<QString>(
                                 std::make_exception_ptr(std::runtime_error("host stopped")));
        };
        awaitFuture(exportDirectly(requestFor(lenses), services), 120000);
        EXPECT_TRUE(statusTexts_.contains(QStringLiteral("Rendering native Insta360 base video...")));
        EXPECT_TRUE(target.startsWith(QDir(temporary_.path()).filePath(QStringLiteral("orvelle_insta360_native_"))));
        if (renders) {
            ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete"))
                << studio_->exportError().value_or(QString()).toStdString();
            // The grey stand-in, not the source's test pattern, is what was encoded.
            const QByteArray gray =
                orvelle::testing::firstFrameBytes(studio_->exportedFiles().value(0), QStringLiteral("gray"));
            ASSERT_FALSE(gray.isEmpty());
            // FFmpeg's gray is 128, and the margin allows for range conversion and lossy coding.
            // For a 320 x 160 picture the sample is index 25600, the first pixel of row 80.
            EXPECT_NEAR(static_cast<unsigned char>(gray[gray.size() / 2]), 128, 12);
            // Kept after a success for the sweep of a later export.
            EXPECT_TRUE(QFile::exists(target));
        } else {
            EXPECT_EQ(studio_->exportError(), QStringLiteral("Exception: host stopped"));
            EXPECT_FALSE(QFile::exists(target));
        }
    }
}

// The sound's files are probed while the picture already encodes; whatever the probes find, the
// outcome is the one of probing first: the mix when a layer survives, the video as it is when
// none does, the probe's failure (with the encode stopped) for an audio clip without sound.
TEST_F(SingleSourceExport, TheSoundIsProbedWhileThePictureEncodes) {
    using orvelle::testing::ProbeRelease;
    const QString silentName = QStringLiteral("silent.mp4");
    const std::vector<orvelle::testing::HeldProbeCase> cases = orvelle::testing::heldProbeCases(silentName);
    const QString withSound = media_.file(QStringLiteral("ride.mp4"));
    generate({QStringLiteral("color=c=black:s=320x240:r=30:d=1"), QStringLiteral("sine=f=440:d=1:sample_rate=48000")},
             withSound);
    const QString silent = media_.file(silentName);
    generate({QStringLiteral("color=c=black:s=320x240:r=30:d=1")}, silent);
    // The composite encode reads its overlay frames as rawvideo, so this argument picks out that
    // run among the FFmpeg processes.
    const QString encodeRun = QStringLiteral("rawvideo");
    orvelle::testing::HeldProbes probes(media_, environment_);
    int encodesStarted = 0;
    QObject::connect(&registry_, &SubprocessRegistry::processRegistered, [&](const QProcess* process, SubprocessTag) {
        encodesStarted += process->arguments().contains(encodeRun) ? 1 : 0;
    });
    std::vector<double> progress;
    QObject::connect(studio_.get(), &StudioState::changed, [&] {
        // Values are kept only while an export runs, so a reset of the bar after the end cannot
        // look like a step back.
        if (studio_->exporting()) {
            progress.push_back(studio_->exportProgressValue());
        }
    });

    for (const orvelle::testing::HeldProbeCase& item : cases) {
        SCOPED_TRACE(item.what);
        // The first text names the run to hold and the second the run to fail; an empty one
        // selects neither. Setting both anew keeps one case's choice from reaching the next.
        probes.reset(item.holdEncode ? encodeRun : QString(), item.failEncode ? encodeRun : QString());
        Project project;
        project.projectId = "project-1";
        project.timeline = orvelle::testing::timelineOf({});
        if (item.silentAudioClip) {
            orvelle::testing::addAudioClipOf(project, silent);
        }
        project_->loadProject(project);
        const QString source = item.sourceHasSound ? withSound : silent;
        loadVideo(source, 320, 240, 0);
        // Cleared before the export starts, so that only this case's encodes and progress are
        // counted.
        encodesStarted = 0;
        progress.clear();
        SingleSourceExportRequest request = requestFor(source);
        request.dataset = oneSecondOfVideoWithThreeOfTelemetry();

        const QFuture<void> exported = exportDirectly(request);
        const pid_t heldEncode = orvelle::testing::answerHeldProbes(
            probes, item.release, encodesStarted, item.holdEncode, encodeRun, [&] { controller_->requestCancel(); },
            exported);
        // A negative result means that the exchange with the probes went wrong, and there is no
        // point in judging the export after that. Zero is accepted.
        ASSERT_GE(heldEncode, 0);
        awaitFuture(exported, 60000);

        // The cancel is tested first because it decides the outcome even for a case that also
        // lists an error.
        if (item.release == ProbeRelease::afterACancel) {
            EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export canceled"));
        } else if (!item.error.isEmpty()) {
            orvelle::testing::expectFailedWithTheEncodeStopped(*studio_, item.error, heldEncode);
        } else {
            ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete"))
                << studio_->exportError().value_or(QString()).toStdString();
            const QStringList written = filesIn(destination_);
            ASSERT_EQ(written.size(), 1);
            const QString path = destination_.file(written.front());
            EXPECT_EQ(singleSourceExportProbe(path, QStringLiteral("stream=nb_read_frames")), QStringLiteral("30"));
            // The stream is given as "a" without an index, and a file without sound yields an
            // empty answer.
            EXPECT_EQ(singleSourceExportProbe(path, QStringLiteral("stream=codec_type"), QStringLiteral("a")),
                      item.sourceHasSound ? QStringLiteral("audio") : QString());
            // Equal neighbours count as sorted, so a bar that stands still for a while passes.
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "the bar never went back";
            // Removing the file lets the check after the branches expect an empty folder for every
            // outcome, and gives the next case a clean start.
            QFile::remove(path);
        }
        EXPECT_EQ(filesIn(destination_), QStringList());
        EXPECT_EQ(filesIn(temporary_).filter(QStringLiteral("orvelle_")), QStringList());
    }
}

// A timeline clip of a file without sound beside a loaded video with sound: the clip's layer is
// dropped, and the encode still copies the loaded video's own sound, as when probed first.
TEST_F(SingleSourceExport, ADroppedLayerOfAnotherFileKeepsTheLoadedVideosSound) {
    const QString withSound = media_.file(QStringLiteral("ride.mp4"));
    generate({QStringLiteral("color=c=black:s=320x240:r=30:d=1"), QStringLiteral("sine=f=440:d=1:sample_rate=48000")},
             withSound);
    const QString silent = media_.file(QStringLiteral("silent.mp4"));
    generate({QStringLiteral("color=c=black:s=320x240:r=30:d=1")}, silent);
    Project project;
    project.projectId = "project-1";
    project.assets =
        makeSharedList<MediaAsset::Ptr>({orvelle::testing::mediaAsset("asset-1", 320, 240, 0, silent.toStdString())});
    // The one clip shows the silent file, while the loaded video is a different one. A mix judged
    // by the timeline alone would find no sound at all.
    project.timeline = orvelle::testing::timelineOf({orvelle::testing::videoClip("clip-1", 0, 1000)});
    project_->loadProject(project);
    loadVideo(withSound, 320, 240, 0);
    SingleSourceExportRequest request = requestFor(withSound);
    request.dataset = oneSecondOfVideoWithThreeOfTelemetry();
    awaitFuture(exportDirectly(request), 60000);

    ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete"))
        << studio_->exportError().value_or(QString()).toStdString();
    const QStringList written = filesIn(destination_);
    ASSERT_EQ(written.size(), 1);
    EXPECT_NEAR(singleSourceExportProbe(destination_.file(written.front()), QStringLiteral("stream=duration"),
                                        QStringLiteral("a:0"))
                    .toDouble(),
                1.0, 0.05);
}

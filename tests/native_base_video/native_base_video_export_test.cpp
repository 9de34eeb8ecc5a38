// The studio and the native host over one in-process channel: timeline exports whose dual-lens
// clip is pre-rendered by the native export job on EGL (llvmpipe), then encoded, joined and
// published by FFmpeg like any other clip.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analytics/model/desktop_analytics.h"
#include "channels/channel_error.h"
#include "export/export_studio_fixture.h"
#include "export/model/overlay_export_controller.h"
#include "main/model/http_client_factory.h"
#include "main/model/shared_model_rows.h"
#include "main/view/orvelle_desktop_app.h"
#include "map/model/map_cache_registry.h"
#include "native_preview/native_export_job.h"
#include "native_preview/program_native_preview.h"
#include "state/model/app_menu_state.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/ffmpeg_clip.h"
#include "support/media_probe.h"
#include "support/process_support.h"
#include "support/scripted_native_channel.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"
#include "telemetry/model/telemetry_state.h"
#include "util/model/cache_maintenance.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {
namespace {

using namespace std::chrono_literals;
using testing::awaitFuture;
using testing::TempFolder;

constexpr int kLensSide = 160;
// Two square lenses give a 360 reference of twice their side at 16:9.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFps = 30;
constexpr int kExportWaitMs = 180000;

// Every picture is one grey whose stored luma is 16 + 2 × its frame index, losslessly coded: a
// dual-lens recording (two streams in one .insv) and a flat clip of the output's size.
struct GreyIndexClips {
    TempFolder folder;
    std::string dualLens;
    std::string flat;

    static const GreyIndexClips& get() {
        static const GreyIndexClips clips;
        return clips;
    }

private:
    GreyIndexClips() {
        const std::string lens = "color=c=black:s=160x160:r=30:d=3.5,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128";
        const std::string picture = "color=c=black:s=320x180:r=30:d=1.5,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128";
        dualLens = testing::makeFfmpegClip(
            folder, "VID_20260101_120000_00_001.insv",
            {"-f", "lavfi", "-i", lens.c_str(), "-f",      "lavfi",   "-i",        lens.c_str(), "-map", "0",  "-map",
             "1",  "-g",    "30", "-c:v",       "libx264", "-preset", "ultrafast", "-qp",        "0",    "-f", "mp4"});
        flat = testing::makeFfmpegClip(
            folder, "ride.mp4",
            {"-f", "lavfi", "-i", picture.c_str(), "-g", "30", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"});
    }
};

// The source frame a stored luma stands for: 16 + 2 × index as coded. The native pass keeps
// limited range, so a grey reaches the exported file at the level it was stored.
int frameOfLuma(double luma) {
    return static_cast<int>(std::lround((luma - 16.0) / 2.0));
}

class NativeBaseVideoExport : public ::testing::Test {
protected:
    NativeBaseVideoExport() {
        // Made before the temporary folder is pointed at `temporary_`, which must end empty.
        GreyIndexClips::get();
        environment_.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
        environment_.set("TMPDIR", temporary_.path());
        DesktopAnalyticsOptions options;
        options.flushDelay = 60s;
        analytics_ = std::make_unique<DesktopAnalytics>(clients_, options);
        const QFuture<void> initialized = analytics_->initialize();
        EXPECT_TRUE(testing::waitUntil([&] { return initialized.isFinished(); }));
        // The program's own 360 bridge answers the channel the studio's exports call.
        bridge_ = runner::makeNativePreviewBridge(
            {channels_.messenger, channels_.poster, []() -> channels::TextureRegistrar* { return nullptr; }});
        OrvelleDesktopApp::Options appOptions;
        appOptions.messenger = &channels_.messenger;
        app_ = std::make_unique<OrvelleDesktopApp>(
            StudioServices{clients_, crash_, registry_, cacheMaintenance_, mapCache_, QString()}, *analytics_, menu_,
            std::move(appOptions));
        studio_ = app_->models().find<StudioState>();
        project_ = app_->models().find<ProjectState>();
        controller_ = app_->models().find<OverlayExportController>();
        context_ = std::make_shared<testing::PanelContext>(
            ExportModels{*studio_, *project_, app_->models().find<TelemetryState>(), updates_}, destination_.path());
        EXPECT_TRUE(testing::waitUntil([&] { return !controller_->probingEncoders(); }, 15000));
        QObject::connect(studio_, &StudioState::changed, [this] {
            if (studio_->exporting()) {
                runningProgress_.push_back(studio_->exportProgressValue());
            }
            if (onStatus_) {
                onStatus_();
            }
        });
    }

    ~NativeBaseVideoExport() override {
        app_.reset();
        bridge_->shutDown();
    }

    // A dual-lens clip from source 2 s for 1 s, then 1 s of the flat clip; an airspeed gauge over
    // [500, 1500) ms. `dualLensPath` is the recording's copy this test may remove.
    void loadTimeline(const QString& dualLensPath, bool linkedAudio = true) {
        const GreyIndexClips& clips = GreyIndexClips::get();
        ASSERT_TRUE(QFile::copy(QString::fromStdString(clips.dualLens), dualLensPath));
        auto dual = std::make_shared<MediaAsset>(
            *testing::mediaAsset("dual", kLensSide, kLensSide, 0, dualLensPath.toStdString()));
        dual->durationMs = 3500;
        dual->frameRate = kFps;
        dual->hasAudioStream = false;
        auto facts = std::make_shared<Insta360AssetInfo>();
        facts->kind = Insta360SourceKind::sphericalInsv;
        facts->videoTrackCount = 2;
        dual->insta360 = facts;
        auto flat = std::make_shared<MediaAsset>(*testing::mediaAsset("flat", kWidth, kHeight, 0, clips.flat));
        flat->durationMs = 1500;
        flat->frameRate = kFps;
        flat->hasAudioStream = false;

        Project project;
        project.projectId = "project-1";
        project.assets = makeSharedList<MediaAsset::Ptr>({dual, flat});
        auto gauge = testing::overlayClip("gauge", 0, 500, 1500, "airspeed")
                         ->copyWith({.offset = OverlayOffset{0.05, 0.05}, .size = OverlaySize{0.2, 0.2}});
        project.timeline = testing::timelineOf(
            {testing::videoClip("dual-clip", 0, 1000, 0, 2000, "dual")->copyWith({.linkedAudioEnabled = linkedAudio}),
             testing::videoClip("flat-clip", 1000, 1000, 0, 0, "flat")->copyWith({.linkedAudioEnabled = linkedAudio})},
            {gauge});
        project_->loadProject(project);
    }

    QFuture<void> startExport() { return controller_->startExport(context_); }

    QStringList entriesOf(const TempFolder& folder) const {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    testing::ScopedUserFolders folders_;
    testing::ScopedEnvironment environment_;
    TempFolder media_;
    TempFolder destination_;
    TempFolder temporary_;
    HttpClientFactory clients_{QString()};
    // What was reported of the export: the studio's start-up update check, which cannot reach the
    // closed port the service address names, is reported too.
    std::vector<testing::RecordingCrashReporting::Report> exportReports() const {
        std::vector<testing::RecordingCrashReporting::Report> reports;
        for (const testing::RecordingCrashReporting::Report& report : crash_.reports) {
            if (report.operation != FailureOperation::update) {
                reports.push_back(report);
            }
        }
        return reports;
    }

    testing::RecordingCrashReporting crash_;
    SubprocessRegistry registry_{crash_};
    CacheMaintenance cacheMaintenance_;
    MapCacheRegistry mapCache_;
    AppMenuState menu_;
    testing::FakeUpdates updates_;
    std::unique_ptr<DesktopAnalytics> analytics_;
    testing::TestMessenger channels_;
    std::unique_ptr<runner::WindowService> bridge_;
    std::unique_ptr<OrvelleDesktopApp> app_;
    StudioState* studio_ = nullptr;
    ProjectState* project_ = nullptr;
    OverlayExportController* controller_ = nullptr;
    std::shared_ptr<testing::PanelContext> context_;
    std::vector<double> runningProgress_;
    std::function<void()> onStatus_;
};

TEST_F(NativeBaseVideoExport, TheDualLensClipShowsItsOwnSourceFramesBesideAFlatClipAndAGauge) {
    loadTimeline(media_.file(QStringLiteral("VID_20260101_120000_00_001.insv")));
    awaitFuture(startExport(), kExportWaitMs);
    ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete")) << studio_->exportError()->toStdString();
    ASSERT_EQ(entriesOf(destination_),
              QStringList{QStringLiteral("VID_20260101_120000_00_001_timeline_composite_180p.mp4")});
    EXPECT_TRUE(entriesOf(temporary_).isEmpty()) << entriesOf(temporary_).join(' ').toStdString();

    // Rising through the pre-render and the encodes, never full before the end.
    ASSERT_GT(runningProgress_.size(), 4u);
    EXPECT_TRUE(std::is_sorted(runningProgress_.begin(), runningProgress_.end()));
    EXPECT_LT(runningProgress_.back(), 1.0);
    EXPECT_DOUBLE_EQ(studio_->exportProgressValue(), 1.0);

    const QString output = destination_.file(entriesOf(destination_)[0]);
    EXPECT_EQ(testing::probeStream(output, QStringLiteral("stream=codec_name,width,height,nb_read_frames")),
              QStringLiteral("h264,320,180,60"));
    // The stored luma plane of each frame, unconverted.
    const QByteArray all = testing::allFrameBytes(output, QStringLiteral("yuv420p"));
    constexpr qsizetype kFrameBytes = qsizetype{kWidth} * kHeight * 3 / 2;
    ASSERT_EQ(all.size(), kFrameBytes * 60);
    const double endMs = runner::ExportSourceEndMs(2000.0, 1000.0, 30, kFps);
    std::vector<long> expectedDualFrames;
    std::vector<long> dualFrames;
    for (int frame = 0; frame < 60; ++frame) {
        const auto pixel = [&](int x, int y) {
            return static_cast<uint8_t>(all[frame * kFrameBytes + qsizetype{y} * kWidth + x]);
        };
        // The grey, away from the gauge.
        double sum = 0.0;
        for (int y = kHeight / 2; y < kHeight; ++y) {
            for (int x = kWidth / 2; x < kWidth; ++x) {
                sum += pixel(x, y);
            }
        }
        const double luma = sum / (kWidth / 2 * kHeight / 2);
        if (frame < 30) {
            // The native job reads each frame's time, kept a little inside the range's end.
            const double sourceMs = runner::ExportSafeTimeMs(2000.0 + frame * 1000.0 / kFps, 2000.0, endMs);
            expectedDualFrames.push_back(std::lround(sourceMs * kFps / 1000.0));
            dualFrames.push_back(frameOfLuma(luma));
        } else {
            EXPECT_EQ(frameOfLuma(luma), frame - 30) << "frame " << frame;
        }
        // The gauge's box (64 x 64 at 16, 9) holds drawn pixels only while the gauge is on.
        int drawn = 0;
        for (int y = 9; y < 73; ++y) {
            for (int x = 16; x < 80; ++x) {
                drawn += std::abs(pixel(x, y) - pixel(x + 200, y + 100)) > 40 ? 1 : 0;
            }
        }
        EXPECT_EQ(drawn > 50, frame >= 15 && frame < 45) << "frame " << frame << ": " << drawn << " drawn pixels";
    }
    // Every dual-lens frame is its own source frame; a range read or written wrongly would move
    // these greys (luma 136 to 194) by eight frames or more.
    EXPECT_EQ(dualFrames, expectedDualFrames);
}

TEST_F(NativeBaseVideoExport, ANativeFailureReachesTheControllerWithItsCodeAndMessage) {
    const QString recording = media_.file(QStringLiteral("VID_20260101_120000_00_001.insv"));
    // Without sound to probe (a probe beside the encode would find the file gone first, and its
    // failure would rightly win): gone after the export's checks, before the native job looks for it.
    loadTimeline(recording, false);
    onStatus_ = [&] {
        if (studio_->exportStatus() == QStringLiteral("Starting timeline encoder...")) {
            QFile::remove(recording);
        }
    };
    awaitFuture(startExport(), kExportWaitMs);
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export failed"));
    ASSERT_TRUE(studio_->exportError());
    EXPECT_EQ(*studio_->exportError(), QStringLiteral("Native Insta360 export source does not exist."));
    const std::vector<testing::RecordingCrashReporting::Report> reports = exportReports();
    ASSERT_EQ(reports.size(), 1u);
    try {
        std::rethrow_exception(reports[0].error);
    } catch (const channels::ChannelError& error) {
        EXPECT_EQ(error.code(), "missing_source");
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the report carries the native error, not " << error.what();
    }
    EXPECT_TRUE(entriesOf(destination_).isEmpty());
    EXPECT_TRUE(entriesOf(temporary_).isEmpty()) << entriesOf(temporary_).join(' ').toStdString();
}

// The cancel reaches the running native job, which stops and removes its partial file; the export
// ends as canceled, with nothing left in either folder.
TEST_F(NativeBaseVideoExport, CancelDuringThePreRenderStopsItAndLeavesNothing) {
    loadTimeline(media_.file(QStringLiteral("VID_20260101_120000_00_001.insv")));
    double progressAtCancel = -1.0;
    onStatus_ = [&] {
        // The first progress past the encoder's start comes from the native job's first frame.
        if (progressAtCancel < 0 && studio_->exporting() && studio_->exportProgressValue() > 0.03) {
            progressAtCancel = studio_->exportProgressValue();
            controller_->requestCancel();
        }
    };
    awaitFuture(startExport(), kExportWaitMs);
    ASSERT_GT(progressAtCancel, 0.03);
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export canceled"));
    EXPECT_EQ(context_->snackBars.back(), QStringLiteral("Export canceled."));
    EXPECT_TRUE(exportReports().empty());
    EXPECT_TRUE(entriesOf(destination_).isEmpty());
    EXPECT_TRUE(entriesOf(temporary_).isEmpty()) << entriesOf(temporary_).join(' ').toStdString();
}

}  // namespace
}  // namespace orvelle

/*
 * Tests the function that nativeBaseVideoRenderer returns, which checks a job's source, sends it
 * as one exportBaseVideo call over the native channel and finishes with the output path or an
 * error. ScriptedNativeChannel plays the native side and records the calls, so the tests can
 * compare what was sent and decide when and how it is answered. Where a test acts during a render,
 * it holds the call first, starts the render, waits until the call has arrived and only then sends
 * progress, cancels or answers.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_error.h"
#include "export/model/export_failures.h"
#include "export/model/native_base_video_renderer.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/scripted_native_channel.h"
#include "support/test_folders.h"

using namespace orvelle;
using namespace orvelle::channels;
using orvelle::testing::awaitFuture;
using orvelle::testing::ScriptedNativeChannel;
using orvelle::testing::TempFolder;
using orvelle::testing::waitUntil;

namespace {

// Track count and paired lens are the parameters because they decide whether both lenses are
// available: two tracks are enough alone, while one track needs a companion file that exists.
MediaAsset dualLensAsset(const std::string& path, int64_t tracks, std::optional<std::string> pairedLens) {
    MediaAsset asset;
    asset.assetId = "insv";
    asset.filePath = path;
    auto facts = std::make_shared<Insta360AssetInfo>();
    facts->kind = Insta360SourceKind::sphericalInsv;
    facts->videoTrackCount = tracks;
    facts->pairedLensPath = std::move(pairedLens);
    asset.insta360 = facts;
    return asset;
}

MediaAsset sphericalAsset(SphericalSourceKind kind) {
    MediaAsset asset;
    asset.assetId = "sphere";
    asset.filePath = "/media/sphere.mp4";
    SphericalAssetInfo facts;
    facts.kind = kind;
    // Only the equirectangular kind is marked as stitched; a test that needs it unstitched clears
    // the flag afterwards.
    facts.isStitched = kind == SphericalSourceKind::stitchedEquirectangular;
    facts.projection = "equirectangular";
    asset.spherical = facts;
    return asset;
}

// The default preset and distortion are the values that a viewport sample leaves out when it is
// sent.
SphericalViewport viewOf(double yawDeg, std::string preset = "linear", double distortion = 0.0) {
    SphericalViewport viewport;
    viewport.yawDeg = yawDeg;
    viewport.fovPresetId = std::move(preset);
    viewport.distortion = distortion;
    return viewport;
}

struct NativeBaseVideoRendererTest : ::testing::Test {
    // Has to stay the first member: native and render are both built from its messenger.
    orvelle::testing::TestMessenger channels;
    ScriptedNativeChannel native{channels.messenger, MethodChannelNativePreviewBackend::kChannelName};
    RenderNativeBaseVideo render = nativeBaseVideoRenderer(channels.messenger);
    TempFolder media;

    NativeBaseVideoJob jobFor(MediaAsset asset) {
        NativeBaseVideoJob job;
        job.asset = std::move(asset);
        job.clip.clipId = "clip";
        // The range starts at 2000 and not at 0, so a mix-up between clip time and source time
        // would show in the samples.
        job.clip.sourceInMs = 2000;
        job.clip.sourceOutMs = 3000;
        job.fps = 30;
        job.width = 1280;
        job.height = 720;
        job.outputPath = QStringLiteral("/tmp/orvelle_insta360_native_1.mp4");
        return job;
    }

    // The failure text of a render that must fail, "" when it succeeded.
    std::string failureOf(const NativeBaseVideoJob& job) {
        // Each standard exception is reduced to its text, so callers compare messages, not types.
        // An exception with an empty text would look like success.
        try {
            awaitFuture(render(job));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
};

}  // namespace

TEST_F(NativeBaseVideoRendererTest, SendsTheClipRangeOneSamplePerFrameAndAnswersTheOutputPath) {
    // Holding the reply keeps the call open, so progress can be delivered while the render is
    // still running.
    native.hold("exportBaseVideo");
    NativeBaseVideoJob job = jobFor(dualLensAsset("/media/VID_20260101_00_001.insv", 2, std::nullopt));
    // A linear pan from the default view to a fisheye view with distortion at the clip's middle,
    // held from there: only the held samples carry the preset and the distortion.
    Insta360ClipSettings settings;
    settings.keyframes = makeSharedList<ReframeKeyframe::Ptr>(
        {std::make_shared<const ReframeKeyframe>(ReframeKeyframe{2000, viewOf(0), "linear", false}),
         std::make_shared<const ReframeKeyframe>(ReframeKeyframe{2500, viewOf(30, "fisheye", 0.4), "linear", false})});
    job.clip.insta360 = std::make_shared<const Insta360ClipSettings>(settings);
    job.calibration = NativeSphericalPreviewCalibration{}.copyWith({.seamBlendWidth = 0.2});
    std::vector<double> progress;
    job.onProgress = [&](double value) { progress.push_back(value); };

    QFuture<QString> rendered = render(job);
    // The request is waited for, since the render may not have sent it by the time it returns its
    // future.
    ASSERT_TRUE(waitUntil([&] { return native.heldCount() == 1; }));
    const EncodableValue sent = native.calls("exportBaseVideo")[0].arguments;
    const EncodableMap* map = sent.getIf<EncodableMap>();
    ASSERT_TRUE(map);
    std::vector<std::string> keys;
    // The expected names are in alphabetical order, the order in which the map yields them.
    // Comparing the whole list also catches a key that should not be there.
    for (const auto& [key, value] : *map) {
        keys.push_back(key);
    }
    // No paired lens: the key is left out.
    EXPECT_EQ(keys, (std::vector<std::string>{"calibration", "durationMs", "fps", "height", "outputPath", "sourceInMs",
                                              "sourceKind", "sourcePath", "viewportSamples", "width"}));
    EXPECT_EQ(*sent.find("sourcePath"), EncodableValue("/media/VID_20260101_00_001.insv"));
    EXPECT_EQ(*sent.find("sourceKind"), EncodableValue("originalInsv"));
    EXPECT_EQ(*sent.find("outputPath"), EncodableValue("/tmp/orvelle_insta360_native_1.mp4"));
    EXPECT_EQ(*sent.find("width"), EncodableValue(1280));
    EXPECT_EQ(*sent.find("height"), EncodableValue(720));
    EXPECT_EQ(*sent.find("fps"), EncodableValue(30));
    EXPECT_EQ(*sent.find("sourceInMs"), EncodableValue(2000.0));
    // The duration is the source out point minus the in point, 3000 - 2000. Both times are
    // expected as doubles, while size and frame rate are integers.
    EXPECT_EQ(*sent.find("durationMs"), EncodableValue(1000.0));
    EXPECT_EQ(*sent.find("calibration"), EncodableValue(job.calibration.toMap()));
    const auto* samples = sent.find("viewportSamples")->getIf<EncodableList>();
    ASSERT_TRUE(samples);
    // One sample per output frame: 1000 ms at 30 frames a second.
    ASSERT_EQ(samples->size(), 30u);
    EXPECT_EQ((*samples)[0],
              EncodableValue(EncodableMap{{"yawDeg", 0.0}, {"pitchDeg", 0.0}, {"rollDeg", 0.0}, {"fovDeg", 90.0}}));
    // Frame 3 is 100 ms in: a fifth of the pan, on source time (the keyframes count from the source).
    EXPECT_NEAR(*(*samples)[3].find("yawDeg")->getIf<double>(), 6.0, 1e-9);
    // Frame 29 is about 967 ms in, at source time 2967. That is past the last keyframe at 2500, so
    // its view is held unchanged.
    EXPECT_EQ((*samples)[29], EncodableValue(EncodableMap{{"yawDeg", 30.0},
                                                          {"pitchDeg", 0.0},
                                                          {"rollDeg", 0.0},
                                                          {"fovDeg", 90.0},
                                                          {"fovPresetId", "fisheye"},
                                                          {"distortion", 0.4}}));

    native.invoke("exportProgress", EncodableMap{{"progress", 0.25}, {"mode", "cpu_bgra"}});
    // Progress above 1 is capped, so 1.5 arrives as 1.0. The mode entry in the message before it
    // has no effect on the value passed on.
    native.invoke("exportProgress", EncodableMap{{"progress", 1.5}});
    ASSERT_TRUE(waitUntil([&] { return progress.size() == 2; }));
    EXPECT_EQ(progress, (std::vector<double>{0.25, 1.0}));
    EXPECT_FALSE(rendered.isFinished()) << "the call ends only with the native reply";
    native.answerHeld();
    EXPECT_EQ(awaitFuture(rendered), job.outputPath);
}

TEST_F(NativeBaseVideoRendererTest, SourceChecksDecideWhatIsSentBeforeAnythingIs) {
    const std::string front = media.stdPath(QStringLiteral("VID_20260101_00_001.insv"));
    const std::string rear = media.stdPath(QStringLiteral("VID_20260101_10_001.insv"));
    // The rear file is created empty because its existence is all the lens check needs. The front
    // file is never created, yet the cases that use it are sent, so a missing main source is not
    // caught on this side.
    QFile(QString::fromStdString(rear)).open(QIODevice::WriteOnly);
    MediaAsset stitchedOneTrack = sphericalAsset(SphericalSourceKind::stitchedEquirectangular);
    // One track without a companion would be refused by itself; the stitched facts take
    // precedence, so this asset must go out.
    stitchedOneTrack.insta360 = dualLensAsset(front, 1, std::nullopt).insta360;
    // The companion file exists here, which leaves the flat kind set below as the only reason to
    // refuse the asset.
    MediaAsset flatInsta360 = dualLensAsset(front, 1, rear);
    auto flatFacts = std::make_shared<Insta360AssetInfo>(*flatInsta360.insta360);
    flatFacts->kind = Insta360SourceKind::flatMp4;
    flatInsta360.insta360 = flatFacts;
    MediaAsset unstitched = sphericalAsset(SphericalSourceKind::stitchedEquirectangular);
    unstitched.spherical->isStitched = false;
    MediaAsset flat;
    flat.filePath = "/media/flat.mp4";

    // The kind and paired lens are compared only for cases that are sent; refused cases leave them
    // empty.
    struct Case {
        const char* name;
        MediaAsset asset;
        std::string failure;  // "" when the request goes out
        std::string kind;
        std::optional<std::string> pairedLens;
    };
    const std::string needs360 = kNativeExportNeedsSphericalMessage;
    const std::string needsLenses = kNativeExportNeedsBothLensesMessage;
    const Case cases[] = {
        {"one track, its rear lens beside it", dualLensAsset(front, 1, rear), "", "originalInsv", rear},
        {"two tracks", dualLensAsset(front, 2, std::nullopt), "", "originalInsv", std::nullopt},
        {"stitched, no lens tests", stitchedOneTrack, "", "stitchedEquirectangular", std::nullopt},
        {"GoPro MAX raw", sphericalAsset(SphericalSourceKind::goproMaxRaw), "", "goproMaxRaw", std::nullopt},
        {"a flat file", flat, needs360, "", std::nullopt},
        {"Insta360 facts of a flat recording", flatInsta360, needs360, "", std::nullopt},
        {"equirect facts not stitched", unstitched, needs360, "", std::nullopt},
        {"one track, no companion", dualLensAsset(front, 1, std::nullopt), needsLenses, "", std::nullopt},
        {"one track, its companion gone", dualLensAsset(front, 1, media.stdPath(QStringLiteral("gone_10_.insv"))),
         needsLenses, "", std::nullopt},
    };
    for (const Case& c : cases) {
        // Without this the calls of earlier cases would still be counted, and both the "nothing is
        // sent" and the "exactly one" checks would fail.
        native.clearCalls();
        EXPECT_EQ(failureOf(jobFor(c.asset)), c.failure) << c.name;
        const auto sent = native.calls("exportBaseVideo");
        if (!c.failure.empty()) {
            // The refusal has to come before the channel is used, so a native side never sees a
            // source it cannot render.
            EXPECT_TRUE(sent.empty()) << c.name << ": nothing is sent";
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(*sent[0].arguments.find("sourceKind"), EncodableValue(c.kind)) << c.name;
        const EncodableValue* paired = sent[0].arguments.find("pairedLensPath");
        // The key may be absent, in which case find gives null. Comparing optionals tells "left
        // out" apart from "sent with the wrong path" without dereferencing null.
        EXPECT_EQ(paired ? std::optional<EncodableValue>(*paired) : std::nullopt,
                  c.pairedLens ? std::optional<EncodableValue>(EncodableValue(*c.pairedLens)) : std::nullopt)
            << c.name;
    }
}

TEST_F(NativeBaseVideoRendererTest, NativeFailuresArriveUnchangedAndNoNativeSideNeverHangs) {
    const NativeBaseVideoJob job = jobFor(dualLensAsset("/media/VID_00_.insv", 2, std::nullopt));
    // The two-track asset passes the source checks although its file does not exist, so this error
    // can only come from the scripted reply.
    native.replyError("exportBaseVideo", "missing_source", "Native Insta360 export source does not exist.");
    try {
        awaitFuture(render(job));
        // Reached only when the render succeeds. An exception of another type is not caught below
        // and fails the test as well.
        ADD_FAILURE() << "the native error must reach the caller";
    } catch (const ChannelError& error) {
        EXPECT_EQ(error.code(), "missing_source");
        EXPECT_STREQ(error.what(), "Native Insta360 export source does not exist.");
    }

    // A separate messenger on which no native side is registered: the render must fail with
    // MissingChannelHandler and not wait for a reply that cannot come.
    orvelle::testing::TestMessenger alone;
    EXPECT_THROW(awaitFuture(nativeBaseVideoRenderer(alone.messenger)(job)), MissingChannelHandler);
    // The failed render must not leave a handler behind on the application side of the channel.
    EXPECT_FALSE(alone.messenger.hasHandler(ChannelSide::application, MethodChannelNativePreviewBackend::kChannelName));
}

// The export's cancel reaches the running native job, which stops and answers so; the render
// then ends as a cancel, not as a failure. Without the cancel the job is left to run.
TEST_F(NativeBaseVideoRendererTest, ACancelStopsTheNativeJobAndEndsAsACancel) {
    native.hold("exportBaseVideo");
    NativeBaseVideoJob job = jobFor(dualLensAsset("/media/VID_20260101_00_001.insv", 2, std::nullopt));
    bool cancelRequested = false;
    // Changing the captured flag notifies nobody, so the renderer has to keep asking this function
    // while the native call is open.
    job.isCancelRequested = [&] { return cancelRequested; };
    QFuture<QString> rendered = render(job);
    ASSERT_TRUE(waitUntil([&] { return native.heldCount() == 1; }));
    // Checked before the flag is set, so the cancel call seen afterwards is known to result from
    // it.
    EXPECT_TRUE(native.calls("cancelExport").empty());
    cancelRequested = true;
    ASSERT_TRUE(waitUntil([&] { return native.calls("cancelExport").size() == 1; }));
    // The cancel names the job by its output path, the same value that was sent with the export
    // request.
    EXPECT_EQ(*native.calls("cancelExport")[0].arguments.find("outputPath"),
              EncodableValue("/tmp/orvelle_insta360_native_1.mp4"));
    // The render stays open until the native side answers. This code is turned into
    // ExportCanceled, whereas other native errors, such as missing_source above, reach the caller
    // as ChannelError.
    ASSERT_TRUE(native.answerHeldError(kNativeExportCancelledCode, "The native export was cancelled."));
    EXPECT_THROW(awaitFuture(rendered), ExportCanceled);
    // The flag stayed true until the end, so asking it repeatedly must not send a second cancel.
    EXPECT_EQ(native.calls("cancelExport").size(), 1u);
}

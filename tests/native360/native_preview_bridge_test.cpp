/*
 * Drives the native preview channel from the client side and checks what comes back, with two
 * kinds of bridge behind it. One is the bridge the program builds, run on a source that holds no
 * video, so the tests see its real error codes, messages and harmless answers. The other has
 * recording handlers in place of the decoding work, so the tests see how raw channel values become
 * typed arguments. Calls go either through the application's own client, which turns error replies
 * into exceptions, or through the fixture's raw call, which can send malformed arguments and shows
 * the whole reply. Both routes share one messenger, so a bridge must hold the channel before a
 * call and loses it on shutDown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_error.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "native_preview/native_preview_bridge.h"
#include "native_preview/program_native_preview.h"
#include "native360/bridge_fixture.h"
#include "support/event_loop.h"
#include "support/process_support.h"

using orvelle::MethodChannelNativePreviewBackend;
using orvelle::NativePreviewBackendKind;
using orvelle::NativeSphericalExportRequest;
using orvelle::NativeSphericalPreviewOpenRequest;
using orvelle::NativeSphericalPreviewSourceKind;
using orvelle::channels::ChannelError;
using orvelle::channels::EncodableList;
using orvelle::channels::EncodableMap;
using orvelle::channels::EncodableValue;
using orvelle::channels::MethodCall;
using orvelle::channels::MethodReply;
using orvelle::channels::MethodResult;
using orvelle::testing::awaitFuture;
using orvelle::testing::waitUntil;
namespace runner = orvelle::runner;

namespace {

// Non-finite inputs for the argument readers. NaN compares unequal even to itself, so a test can
// only check the default that takes its place.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Code and message are compared whole, so a change of wording in the bridge shows up here as a
// failure.
bool isError(const MethodReply& reply, const std::string& code, const std::string& message) {
    return reply.kind == MethodReply::Kind::error && reply.errorCode == code && reply.errorMessage == message;
}

// The error a client call failed with, as "code: message".
template <typename T>
std::string channelErrorOf(QFuture<T> future) {
    // The value of a successful call is dropped and the fixed text "no error" returned, so success
    // and failure can both be checked with one string comparison. Only ChannelError is caught;
    // another exception leaves the function and fails the test.
    try {
        awaitFuture(std::move(future));
    } catch (const ChannelError& error) {
        return error.code() + ": " + error.what();
    }
    return "no error";
}

// The application's real client beside the bridge, over the same messenger.
struct BridgeFixture : orvelle::testing::NativeBridgeFixture {
    // Built over the messenger of the base fixture, which is constructed before this member and
    // destroyed after it. No bridge is made here: a derived fixture or the test itself has to do
    // that before the client gets an answer.
    std::unique_ptr<MethodChannelNativePreviewBackend> client =
        std::make_unique<MethodChannelNativePreviewBackend>(application->messenger);
};

// The program's bridge: the main, flat and hover previews, the export and the stills decode and
// draw; the work not built yet answers as on a machine without a usable GPU device.
struct ProgramBridgeTest : BridgeFixture {
    // The third argument is a getter, not the textures themselves: the lambda holds this and looks
    // them up when it is called. The service therefore must not outlive the fixture.
    std::unique_ptr<runner::WindowService> service = runner::makeNativePreviewBridge(
        {application->messenger, application->poster, [this] { return &textures; }});
};

// One bridge lives through the whole sequence, so the later expectations depend on the opens that
// failed or succeeded before them.
TEST_F(ProgramBridgeTest, EveryMethodAnswersTheClient) {
    // Asked twice: through the client for the decoded fields, then raw for the exact map, so an
    // added or renamed key is noticed too.
    const auto capabilities = awaitFuture(client->capabilities());
    EXPECT_EQ(capabilities.backend, NativePreviewBackendKind::nativeGpu);
    EXPECT_FALSE(capabilities.prototype);
    // Arguments are ignored; the map is the whole table's.
    EXPECT_EQ(call("capabilities", EncodableList{1}).value,
              EncodableValue(EncodableMap{{"backend", "nativeGpu"},
                                          {"supportsOriginalInsv", true},
                                          {"supportsLrv", false},
                                          {"supportsHardwareDecode", true},
                                          {"supportsStabilization", false},
                                          {"prototype", false}}));

    // The fields are the asset id, the path and the in and out times in milliseconds. The same
    // request is sent again below with only the source kind changed, which is enough to select
    // another decoding path and another message.
    NativeSphericalPreviewOpenRequest open{"a1", source, 0.0, 1000.0};
    EXPECT_EQ(channelErrorOf(client->open(open)),
              "decoder_unavailable: Linux could not decode the first Insta360 lens stream. Install FFmpeg's HEVC "
              "decoder or use a machine with hardware HEVC support.");
    open.sourceKind = NativeSphericalPreviewSourceKind::stitchedEquirectangular;
    EXPECT_EQ(channelErrorOf(client->open(open)),
              "decoder_unavailable: Linux could not decode this 360 equirectangular video through FFmpeg's decoders.");
    // The hover opens take their texture at once and leave the file to the worker, which finds nothing
    // to decode in it: every hover seek answers false.
    EXPECT_EQ(channelErrorOf(client->openHover(open)), "no error");
    EXPECT_EQ(channelErrorOf(client->openFlatHoverVideo(source, 320, 180)), "no error");
    // The flat open reads the file first and keeps nothing when it cannot.
    const MethodReply flat = call("openFlatVideo", EncodableMap{{"sourcePath", source}});
    EXPECT_TRUE(isError(flat, "decoder_unavailable", "No video stream was found in this file."));
    // The raw call is used because the error details matter here. getIf gives a null pointer when
    // the value has another type, and the ASSERT ends the test before that pointer is read.
    const auto* details = flat.errorDetails ? flat.errorDetails->getIf<EncodableMap>() : nullptr;
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->at("native_preview_stage"), EncodableValue("openSourceReader"));
    const int64_t* code = details->at("native_hresult").getIf<int64_t>();
    ASSERT_NE(code, nullptr);
    // Only the sign is checked: a failure is a negative number, and its exact value is left open.
    EXPECT_LT(*code, 0);

    // These calls need no expectation, because an exception from awaitFuture fails the test. They
    // run after every main open has failed, so they also show that viewport, calibration, seek,
    // play and pause are answered with nothing open in the main preview.
    awaitFuture(client->setViewport({}));
    awaitFuture(client->setCalibration({}));
    awaitFuture(client->setHoverViewport({}));
    awaitFuture(client->setHoverCalibration({}));
    awaitFuture(client->seek(10.0, std::string("a1")));
    awaitFuture(client->play());
    awaitFuture(client->pause());
    EXPECT_FALSE(awaitFuture(client->seekHover(100.0)));
    // The failed flat open left no texture to measure.
    EXPECT_EQ(awaitFuture(client->debugFrameStats()),
              (EncodableMap{{"ok", false}, {"pixels", int32_t{0}}, {"nonBlackPixels", int32_t{0}},
                            {"lastFlatRenderOk", false}, {"avgB", 0.0}, {"avgG", 0.0}, {"avgR", 0.0}}));

    NativeSphericalExportRequest exportRequest;
    exportRequest.sourcePath = source;
    exportRequest.outputPath = folder.stdPath(QStringLiteral("base.mp4"));
    // The export and the stills run for real: the source is an empty file, so no lens decodes.
    EXPECT_EQ(channelErrorOf(client->exportBaseVideo(exportRequest, [](double) {})),
              "decode_unavailable: No video stream for the Insta360 front lens was found in the file.");
    // Two elements go in, an empty map and the number 3, and two false results come back. A frame
    // that cannot be made is reported in its own place in the list and does not turn the call into
    // an error.
    const MethodReply stills = call("snapshotStills", EncodableMap{{"sourcePath", source},
                                                                   {"frames", EncodableList{EncodableMap{}, 3}}});
    EXPECT_EQ(stills.value, EncodableValue(EncodableMap{{"results", EncodableList{false, false}}}));

    awaitFuture(client->disposeHover());
    awaitFuture(client->dispose());
    // An unknown name still reaches the bridge, which declines it. Method names are case
    // sensitive, so "Capabilities" is as unknown as "render".
    EXPECT_EQ(call("render").kind, MethodReply::Kind::notImplemented);
    EXPECT_EQ(call("Capabilities").kind, MethodReply::Kind::notImplemented);

    // After shutDown the reply changes from notImplemented to missingHandler: nobody listens on
    // the channel any more, which is a different state from a listener that does not know the
    // method.
    service->shutDown();
    EXPECT_EQ(call("capabilities").kind, MethodReply::Kind::missingHandler);
}

// A window replaces its bridge by making the new one first and then shutting the old one down:
// the channel stays with the new one.
TEST_F(BridgeFixture, AReplacedBridgeLeavesTheChannelToItsSuccessor) {
    build();
    // Registers on the channel while the first bridge still holds it. The texture getter is left
    // out here, and capabilities and a hover seek are answered without it.
    std::unique_ptr<runner::WindowService> successor =
        runner::makeNativePreviewBridge({application->messenger, application->poster});
    // The old bridge may only give up a registration that is still its own. Were it to clear the
    // channel unconditionally, in shutDown or in its destructor, the successor would fall silent
    // and the next call would get missingHandler.
    bridge->shutDown();
    bridge.reset();
    EXPECT_TRUE(call("capabilities").isSuccess());
    EXPECT_FALSE(awaitFuture(client->seekHover(10.0)));

    // The successor does own the registration, so its shutDown leaves the channel without a
    // handler.
    successor->shutDown();
    EXPECT_EQ(call("capabilities").kind, MethodReply::Kind::missingHandler);
}

TEST_F(ProgramBridgeTest, ArgumentErrorsComeFirst) {
    // A path inside the test folder for which no file is made.
    const std::string missing = folder.stdPath(QStringLiteral("gone.insv"));
    // The last five characters, the length of ".insv", are replaced by a byte that cannot occur in
    // UTF-8 and the same ending. The hex escape stops at the dot, which is no hex digit, so it
    // stands for the single byte 0xFF.
    const std::string notUtf8 = source.substr(0, source.size() - 5) + "\xff.insv";
    // The length argument is needed: built from a plain C string, the piece would be empty and the
    // NUL lost. The part before the NUL is the path of an existing file, so a check that stopped
    // at the NUL would find it and let the call through.
    const std::string withNul = source + std::string("\0", 1) + "x";
    struct Case {
        const char* method;
        EncodableValue arguments;
        const char* code;
        const char* message;
    };
    // The rows show the order of the checks. Arguments that are not a map fail first; then a path
    // that is absent, of the wrong type, unreadable as text or not on disk. The export adds a step
    // between the two: an empty or absent path is missing_export_args, and only a given path that
    // does not exist is missing_source.
    const std::vector<Case> cases{
        {"open", EncodableList{source}, "missing_args", "Native preview requires arguments."},
        {"open", EncodableValue(), "missing_args", "Native preview requires arguments."},
        {"open", EncodableMap{{"sourcePath", missing}}, "missing_file", "Native realtime preview source does not exist."},
        {"open", EncodableMap{{"sourcePath", int32_t{7}}}, "missing_file",
         "Native realtime preview source does not exist."},
        {"open", EncodableMap{{"sourcePath", notUtf8}}, "missing_file", "Native realtime preview source does not exist."},
        {"open", EncodableMap{{"sourcePath", withNul}}, "missing_file", "Native realtime preview source does not exist."},
        {"openHover", "path", "missing_args", "Native spherical hover preview requires arguments."},
        {"openHover", EncodableMap{}, "missing_file", "Native spherical hover preview source does not exist."},
        {"openFlatVideo", EncodableList{}, "missing_args", "Native flat preview requires arguments."},
        {"openFlatVideo", EncodableMap{{"sourcePath", ""}}, "missing_file", "Native flat preview source does not exist."},
        {"openFlatHoverVideo", int32_t{1}, "missing_args", "Native flat hover preview requires arguments."},
        {"openFlatHoverVideo", EncodableMap{{"sourcePath", missing}}, "missing_file",
         "Native flat hover preview source does not exist."},
        {"exportBaseVideo", EncodableList{}, "missing_export_args", "Native Insta360 export requires arguments."},
        {"exportBaseVideo", EncodableMap{{"sourcePath", source}, {"outputPath", ""}}, "missing_export_args",
         "Native Insta360 export requires sourcePath and outputPath."},
        {"exportBaseVideo", EncodableMap{{"outputPath", "/tmp/out.mp4"}}, "missing_export_args",
         "Native Insta360 export requires sourcePath and outputPath."},
        {"exportBaseVideo", EncodableMap{{"sourcePath", missing}, {"outputPath", "/tmp/out.mp4"}}, "missing_source",
         "Native Insta360 export source does not exist."},
        {"snapshotStills", EncodableList{}, "missing_args", "snapshotStills requires arguments."},
        {"snapshotStills", EncodableMap{{"sourcePath", missing}, {"frames", EncodableList{EncodableMap{}}}},
         "missing_source", "snapshotStills source does not exist."},
    };
    for (const Case& c : cases) {
        // Names the row in the failure output, since every row runs through the same expectations.
        SCOPED_TRACE(std::string(c.method) + " " + c.message);
        const MethodReply reply = call(c.method, c.arguments);
        EXPECT_TRUE(isError(reply, c.code, c.message)) << reply.errorCode << ": " << reply.errorMessage;
        // Argument errors carry no details, unlike the failed flat open, whose details name the
        // stage and a code.
        EXPECT_FALSE(reply.errorDetails.has_value());
    }
    // No frames: answered at once, before the source is looked at.
    for (const EncodableValue& frames : {EncodableValue(EncodableList{}), EncodableValue("frames")}) {
        // The path does not exist, yet the call succeeds with an empty list. Looking at the source
        // first would give missing_source instead. A text in place of the list counts as no
        // frames.
        EXPECT_EQ(call("snapshotStills", EncodableMap{{"sourcePath", missing}, {"frames", frames}}).value,
                  EncodableValue(EncodableMap{{"results", EncodableList{}}}));
    }
    // A folder exists: the call gets past the argument checks and fails where the decoding would.
    EXPECT_EQ(call("open", EncodableMap{{"sourcePath", folder.stdPath()}}).errorCode, "decoder_unavailable");
}

// What the bridge handed to the work behind each method.
struct HandedOver {
    // Only play writes here, as it has no arguments to record. The optionals below stay empty
    // until their handler runs, so an empty one proves that the handler was not reached.
    std::vector<std::string> calls;
    std::optional<runner::SphericalOpenArguments> open;
    std::optional<runner::FlatOpenArguments> flat;
    std::optional<runner::PreviewViewport> viewport;
    std::optional<runner::LensCalibration> calibration;
    std::optional<runner::SeekArguments> seek;
    std::optional<runner::ExportArguments> exported;
    std::optional<runner::StillsArguments> stills;
};

// The lambdas refer to the caller's record and do not copy it, so they must not run once it is
// gone. The slots for openHover, pause, dispose, disposeHover and debugFrameStats are left empty
// on purpose; a test relies on that.
runner::NativePreviewHandlers recordingHandlers(HandedOver& handed) {
    runner::NativePreviewHandlers handlers;
    handlers.open = [&](runner::NativePreviewBridge&, const runner::SphericalOpenArguments& read,
                        runner::NativePreviewHandlers::PendingResult result) {
        handed.open = read;
        // The id is arbitrary but differs from the 6 of the flat opens, so a test can tell which
        // handler answered.
        result->success(EncodableMap{{"textureId", int64_t{5}}});
    };
    handlers.openFlatVideo = [&](runner::NativePreviewBridge&, const runner::FlatOpenArguments& read,
                                 runner::NativePreviewHandlers::PendingResult result) {
        handed.flat = read;
        result->success(EncodableMap{{"textureId", int64_t{6}}});
    };
    // Unlike openFlatVideo, this slot gets the result by reference and so has to answer before it
    // returns. Both write to the same field, where useGpuSurface tells them apart.
    handlers.openFlatHoverVideo = [&](runner::NativePreviewBridge&, const runner::FlatOpenArguments& read,
                                      MethodResult& result) {
        handed.flat = read;
        result.success(EncodableMap{{"textureId", int64_t{6}}});
    };
    // There is no result to answer here: the bridge replies to the viewport, calibration, seek and
    // play calls itself.
    handlers.setViewport = [&](runner::NativePreviewBridge&, const runner::PreviewViewport& read) { handed.viewport = read; };
    handlers.setCalibration = [&](runner::NativePreviewBridge&, const runner::LensCalibration& read) {
        handed.calibration = read;
    };
    handlers.seek = [&](runner::NativePreviewBridge&, const runner::SeekArguments& read) { handed.seek = read; };
    handlers.play = [&](runner::NativePreviewBridge&) { handed.calls.push_back("play"); };
    // The request arrives by value, so it is moved into the record, samples included, instead of
    // copied.
    handlers.exportBaseVideo = [&](runner::NativePreviewBridge&, runner::ExportArguments read,
                                   runner::NativePreviewHandlers::PendingResult result) {
        handed.exported = std::move(read);
        result->success();
    };
    handlers.snapshotStills = [&](runner::NativePreviewBridge&, runner::StillsArguments read,
                                  runner::NativePreviewHandlers::PendingResult result) {
        handed.stills = std::move(read);
        // The list is empty however many frames were asked for, so tests with this handler check
        // the request and not the results.
        result->success(EncodableMap{{"results", EncodableList{}}});
    };
    return handlers;
}

struct RecordingBridgeTest : BridgeFixture {
    HandedOver handed;
    RecordingBridgeTest() {
        // The slots have to be filled before build() makes the bridge. The record already exists
        // at this point, because members are initialised before the constructor body runs.
        handlers = recordingHandlers(handed);
        build();
    }
};

TEST_F(RecordingBridgeTest, ArgumentsAreReadWithTheirDefaults) {
    // Sizes: a whole number, a truncated real, then at least 2 and at most 8192; anything else (a
    // text, NaN, an infinity) the method's default.
    struct SizeCase {
        EncodableValue width;
        int32_t expected;
    };
    // The limits have to apply before the value is narrowed to 32 bits: 1 << 40 has only zeros in
    // its low 32 bits, so narrowing first would give 0 and then 2 instead of 8192. A real loses
    // its fraction first, so -3.5 becomes -3 and then 2. An infinity takes the default 960
    // although the finite 1e12 takes the maximum, and a boolean does not count as a number.
    const std::vector<SizeCase> sizes{
        {int32_t{1}, 2},      {1280.9, 1280},       {"x", 960},       {1e12, 8192},
        {kNaN, 960},          {-kInfinity, 960},    {-3.5, 2},        {int64_t{1} << 40, 8192},
        {int64_t{-1} << 40, 2}, {EncodableValue(), 960}, {true, 960},
    };
    for (const SizeCase& c : sizes) {
        EncodableMap arguments{{"sourcePath", source}};
        // A null row means that the key is left out altogether, not sent with a null value.
        if (!c.width.isNull()) {
            arguments.emplace("width", c.width);
        }
        ASSERT_TRUE(call("openFlatVideo", arguments).isSuccess());
        EXPECT_EQ(handed.flat->width, c.expected) << c.expected;
        // No row sends a height, so 540 is this method's default and must not be affected by the
        // width.
        EXPECT_EQ(handed.flat->height, 540);
        EXPECT_FALSE(handed.flat->useGpuSurface);
    }
    ASSERT_TRUE(call("openFlatHoverVideo", EncodableMap{{"sourcePath", source}, {"height", 1.5}}).isSuccess());
    // The hover preview has its own, smaller default width: 192 where openFlatVideo uses 960. The
    // height 1.5 is cut to 1 and then raised to the minimum of 2.
    EXPECT_EQ(handed.flat->width, 192);
    EXPECT_EQ(handed.flat->height, 2);
    EXPECT_TRUE(handed.flat->useGpuSurface);

    // The real client's open request, as the bridge reads it; a non-finite number is the default.
    NativeSphericalPreviewOpenRequest open{"a1", source, 250.5, kInfinity};
    open.pairedLensPath = "/m/VID_back.insv";
    // The 5 comes from the recording handler, so the id has made the whole way back through the
    // bridge and the client.
    EXPECT_EQ(awaitFuture(client->open(open)).textureId, 5);
    EXPECT_EQ(handed.open->sourcePath, source);
    EXPECT_EQ(handed.open->pairedLensPath, "/m/VID_back.insv");
    EXPECT_EQ(handed.open->sourceKind, "originalInsv");
    EXPECT_EQ(handed.open->assetId, "a1");
    EXPECT_EQ(handed.open->sourceInMs, 250.5);
    // The infinite out time sent above was replaced by the default 0.
    EXPECT_EQ(handed.open->sourceOutMs, 0.0);

    // Viewports and calibrations: each key over its default; no map at all gives the defaults.
    ASSERT_TRUE(call("setCalibration", EncodableMap{{"maxThetaDeg", int32_t{100}}}).isSuccess());
    EXPECT_EQ(*handed.calibration, (runner::LensCalibration{0.529, 100.0, 0.1, -1.0}));
    // Each call starts again from the defaults and not from the previous calibration: the 100 set
    // just before is back to 102. The NaN scale falls back to 0.529, while the whole number 3 is
    // taken as 3.0.
    ASSERT_TRUE(call("setCalibration", EncodableMap{{"radiusScale", kNaN}, {"backRotationDeg", int64_t{3}}}).isSuccess());
    EXPECT_EQ(*handed.calibration, (runner::LensCalibration{0.529, 102.0, 0.1, 3.0}));
    // The values are yaw, pitch, roll and field of view. The text "wide" costs only its own key,
    // which falls back to 90, and the yaw of 30 is kept.
    ASSERT_TRUE(call("setViewport", EncodableMap{{"yawDeg", 30.0}, {"fovDeg", "wide"}}).isSuccess());
    EXPECT_EQ(*handed.viewport, (runner::PreviewViewport{30.0, 0.0, 0.0, 90.0}));
    ASSERT_TRUE(call("setViewport").isSuccess());
    EXPECT_EQ(*handed.viewport, runner::PreviewViewport{});

    awaitFuture(client->seek(1200.5, std::string("a1")));
    EXPECT_EQ(handed.seek->sourceTimeMs, 1200.5);
    EXPECT_EQ(handed.seek->assetId, "a1");
    // A seek whose arguments are not a map is no error: it reaches the handler as time 0 without
    // an asset id, and the 1200.5 from before does not linger.
    ASSERT_TRUE(call("seek", EncodableList{1}).isSuccess());
    EXPECT_EQ(handed.seek->sourceTimeMs, 0.0);
    EXPECT_FALSE(handed.seek->assetId.has_value());

    // The export request as the client sends it; its size is a picture size like the others.
    NativeSphericalExportRequest exportRequest;
    exportRequest.sourcePath = source;
    exportRequest.sourceKind = NativeSphericalPreviewSourceKind::goproMaxRaw;
    exportRequest.outputPath = "/out/base.mp4";
    // Too large for 32 bits, so it has to arrive as 8192; the height of 1 below becomes 2.
    exportRequest.width = int64_t{1} << 40;
    exportRequest.height = 1;
    exportRequest.fps = 60;
    exportRequest.sourceInMs = 500.0;
    exportRequest.durationMs = kNaN;
    // Gives two default samples, of which only the second is changed. The bridge has to keep both,
    // in order, the untouched one reading as the default viewport.
    exportRequest.viewportSamples.resize(2);
    exportRequest.viewportSamples[1].yawDeg = 45.0;
    awaitFuture(client->exportBaseVideo(exportRequest, [](double) {}));
    EXPECT_EQ(handed.exported->sourceKind, "goproMaxRaw");
    EXPECT_EQ(handed.exported->outputPath, "/out/base.mp4");
    EXPECT_EQ(handed.exported->width, 8192);
    EXPECT_EQ(handed.exported->height, 2);
    EXPECT_EQ(handed.exported->fps, 60);
    EXPECT_EQ(handed.exported->sourceInMs, 500.0);
    EXPECT_EQ(handed.exported->durationMs, 0.0);
    EXPECT_EQ(handed.exported->calibration, runner::LensCalibration{});
    EXPECT_EQ(handed.exported->viewportSamples,
              (std::vector<runner::PreviewViewport>{{}, {45.0, 0.0, 0.0, 90.0}}));

    // Stills: an element that is not a map is an empty request; negative times are 0.
    ASSERT_TRUE(call("snapshotStills",
                     EncodableMap{{"sourcePath", source},
                                  {"width", 1e12},
                                  {"calibration", "none"},
                                  {"frames", EncodableList{EncodableMap{{"outputPath", "/s/1.jpg"},
                                                                        {"sourceTimeMs", -5.0},
                                                                        {"toleranceMs", int32_t{40}},
                                                                        {"viewport", EncodableMap{{"rollDeg", 9.0}}}},
                                                           "not a frame"}}})
                    .isSuccess());
    EXPECT_EQ(handed.stills->width, 8192);
    // No height was sent, so this is the default for stills, again different from that of the flat
    // previews.
    EXPECT_EQ(handed.stills->height, 128);
    // The fields are output path, time, tolerance and viewport: -5 becomes 0, the whole number 40
    // becomes 40.0, and the viewport keeps its roll of 9 with a field of view of 90. The text
    // element becomes an empty request and is not dropped, so positions still match the list that
    // was sent.
    EXPECT_EQ(handed.stills->frames,
              (std::vector<runner::StillFrameRequest>{{"/s/1.jpg", 0.0, 40.0, {0.0, 0.0, 9.0, 90.0}}, {}}));

    // Slots this bridge was not given answer "not implemented"; those it was given run.
    awaitFuture(client->play());
    EXPECT_EQ(handed.calls, std::vector<std::string>{"play"});
    // The source path is a real file, so openHover passes its argument checks and the reply shows
    // the empty slot, not missing_file.
    for (const char* method : {"openHover", "pause", "dispose", "disposeHover", "debugFrameStats"}) {
        EXPECT_EQ(call(method, EncodableMap{{"sourcePath", source}}).kind, MethodReply::Kind::notImplemented) << method;
    }
}

TEST_F(RecordingBridgeTest, HoverViewportAndCalibrationWaitInTheMailbox) {
    // Only the largest angle is changed; the other three values arrive equal to the bridge's own
    // defaults.
    awaitFuture(client->setHoverCalibration(orvelle::NativeSphericalPreviewCalibration{}.copyWith({.maxThetaDeg = 110.0})));
    // Read from the bridge directly, because hover values are kept in its mailbox and are not
    // passed to a handler.
    EXPECT_EQ(bridge->hoverMailbox().Calibration(), (runner::LensCalibration{0.529, 110.0, 0.1, -1.0}));
    ASSERT_TRUE(call("setHoverCalibration", EncodableMap{{"maxThetaDeg", int32_t{100}}}).isSuccess());
    EXPECT_EQ(bridge->hoverMailbox().Calibration(), (runner::LensCalibration{0.529, 100.0, 0.1, -1.0}));
    ASSERT_TRUE(call("setHoverViewport", EncodableMap{{"pitchDeg", -10}, {"fovDeg", 120.0}}).isSuccess());
    EXPECT_EQ(bridge->hoverMailbox().Viewport(), (runner::PreviewViewport{0.0, -10.0, 0.0, 120.0}));
    // A list is not a map, so the whole viewport returns to its defaults; the pitch of -10 and the
    // field of view of 120 are not kept.
    ASSERT_TRUE(call("setHoverViewport", EncodableList{}).isSuccess());
    EXPECT_EQ(bridge->hoverMailbox().Viewport(), runner::PreviewViewport{});
    // The handlers of the main preview saw none of it.
    EXPECT_FALSE(handed.viewport.has_value());
    EXPECT_FALSE(handed.calibration.has_value());
}

}  // namespace

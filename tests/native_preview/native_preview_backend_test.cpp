/*
 * Checks the client side of the native preview channel against a scripted native side, with no
 * decoder or GPU involved. A test scripts a reply, calls the backend, waits for the returned
 * future, then looks at the recorded call or at the value or exception that came out. Both ends
 * share one in-process messenger, which also carries the progress events that the native side
 * sends back during an export. Together the tests fix the argument maps on the wire, the reading
 * of malformed replies and the lifetime of the export's progress handler.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "channels/channel_error.h"
#include "core/state_error.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/scripted_native_channel.h"

using namespace orvelle;
using namespace orvelle::channels;
using orvelle::testing::awaitFuture;
using orvelle::testing::ScriptedNativeChannel;
using orvelle::testing::waitUntil;

namespace {

// The backend is not told this name, so it must equal the one the backend uses itself; otherwise
// its calls would miss the scripted side.
constexpr const char* kChannel = "orvelle/native_preview";

// Turns the outcome of a future into text, so that one comparison checks both the exception's type
// and its message. waitForFinished() rethrows the exception a failed future holds; a StateError
// gives its own text, while another type or a normal finish gives a fixed phrase that matches none
// of the expected messages.
template <typename T>
std::string stateErrorText(QFuture<T> future) {
    waitUntil([&] { return future.isFinished(); });
    try {
        future.waitForFinished();
    } catch (const StateError& error) {
        return error.what();
    } catch (...) {
        return "another failure";
    }
    return "no failure";
}

// A request of three identical frames unless a test changes the count. frameCount() and the list
// in toMap() both come from frames, so the two cannot disagree.
struct StillsRequest final : NativeStillsRequestMap {
    std::size_t frames = 3;
    EncodableMap toMap() const override {
        EncodableList list(frames, EncodableMap{{"outputPath", "/tmp/still.png"}});
        return {{"assetId", "a1"}, {"frames", list}};
    }
    std::size_t frameCount() const override { return frames; }
};

// The messenger is declared first because the other two members are built on it; it is also
// destroyed last.
struct NativePreviewBackendTest : ::testing::Test {
    orvelle::testing::TestMessenger channels;
    ScriptedNativeChannel native{channels.messenger, kChannel};
    MethodChannelNativePreviewBackend backend{channels.messenger};
};

}  // namespace

TEST_F(NativePreviewBackendTest, EveryOperationSendsItsArgumentMap) {
    // The two empty optionals are the proxy and paired-lens paths. The expected map for this
    // request has no entry for them: an absent path is left out, not sent as null.
    NativeSphericalPreviewOpenRequest bare{"a1",
                                           "/m/VID.insv",
                                           100.0,
                                           2500.5,
                                           std::nullopt,
                                           std::nullopt,
                                           NativeSphericalPreviewSourceKind::stitchedEquirectangular};
    NativeSphericalPreviewOpenRequest full = bare;
    full.lrvPath = "/m/LRV.lrv";
    full.pairedLensPath = "/m/VID_10.insv";
    full.sourceKind = NativeSphericalPreviewSourceKind::originalInsv;
    // Two fields differ from the defaults, yet the expected map below lists all five, so the
    // defaults of yaw, roll and field of view are pinned too.
    SphericalViewport viewport;
    viewport.pitchDeg = -10.0;
    viewport.distortion = 0.25;
    // Changes one field; the other three values in the map below are the calibration's defaults.
    const NativeSphericalPreviewCalibration calibration =
        NativeSphericalPreviewCalibration{}.copyWith({.maxThetaDeg = 110.0});
    const EncodableMap calibrationMap{
        {"radiusScale", 0.529}, {"maxThetaDeg", 110.0}, {"seamBlendWidth", 0.1}, {"backRotationDeg", -1.0}};
    const EncodableMap viewportMap{
        {"yawDeg", 0.0}, {"pitchDeg", -10.0}, {"rollDeg", 0.0}, {"fovDeg", 90.0}, {"distortion", 0.25}};

    // The call is stored as a function and not as a future, so that nothing is sent until the loop
    // has cleared the record of earlier calls.
    struct Case {
        std::function<QFuture<void>()> send;
        std::string method;
        EncodableValue arguments;
    };
    // Drops the result, so that operations returning a frame or a bool fit the same QFuture<void>
    // as the rest. An exception in the source future still passes through the continuation.
    const auto done = [](auto future) { return future.then([](auto) {}); };
    // Optional arguments follow the same rule as the paths: seek without an asset and seekHover
    // without a tolerance send the time alone. The flat hover open takes no GPU flag but sends
    // useGpuSurface as true, and operations without arguments send null instead of an empty map.
    const std::vector<Case> cases{
        {[&] { return done(backend.open(bare)); }, "open",
         EncodableMap{{"assetId", "a1"},
                      {"sourcePath", "/m/VID.insv"},
                      {"sourceInMs", 100.0},
                      {"sourceOutMs", 2500.5},
                      {"sourceKind", "stitchedEquirectangular"}}},
        {[&] { return done(backend.openHover(full)); }, "openHover",
         EncodableMap{{"assetId", "a1"},
                      {"sourcePath", "/m/VID.insv"},
                      {"sourceInMs", 100.0},
                      {"sourceOutMs", 2500.5},
                      {"lrvPath", "/m/LRV.lrv"},
                      {"pairedLensPath", "/m/VID_10.insv"},
                      {"sourceKind", "originalInsv"}}},
        {[&] { return done(backend.openFlatVideo("/m/a.mp4", 1280, 720, false)); }, "openFlatVideo",
         EncodableMap{{"sourcePath", "/m/a.mp4"}, {"width", 1280}, {"height", 720}, {"useGpuSurface", false}}},
        {[&] { return done(backend.openFlatHoverVideo("/m/a.mp4", 320, 180)); }, "openFlatHoverVideo",
         EncodableMap{{"sourcePath", "/m/a.mp4"}, {"width", 320}, {"height", 180}, {"useGpuSurface", true}}},
        {[&] { return backend.setViewport(viewport); }, "setViewport", viewportMap},
        {[&] { return backend.setHoverViewport(viewport); }, "setHoverViewport", viewportMap},
        {[&] { return backend.setCalibration(calibration); }, "setCalibration", calibrationMap},
        {[&] { return backend.setHoverCalibration(calibration); }, "setHoverCalibration", calibrationMap},
        {[&] { return backend.seek(1200.5); }, "seek", EncodableMap{{"sourceTimeMs", 1200.5}}},
        {[&] { return backend.seek(10.0, std::string("a1")); }, "seek",
         EncodableMap{{"sourceTimeMs", 10.0}, {"assetId", "a1"}}},
        {[&] { return done(backend.seekHover(500.0)); }, "seekHover", EncodableMap{{"sourceTimeMs", 500.0}}},
        {[&] { return done(backend.seekHover(500.0, 40.0)); }, "seekHover",
         EncodableMap{{"sourceTimeMs", 500.0}, {"toleranceMs", 40.0}}},
        {[&] { return backend.play(); }, "play", EncodableValue()},
        {[&] { return backend.pause(); }, "pause", EncodableValue()},
        {[&] { return backend.dispose(); }, "dispose", EncodableValue()},
        {[&] { return backend.disposeHover(); }, "disposeHover", EncodableValue()},
    };
    // The two workspace opens fail without a usable texture id, so they need one scripted here.
    // The hover opens accept a map that has none.
    native.reply("open", EncodableMap{{"textureId", 1}});
    native.reply("openHover", EncodableMap{});
    native.reply("openFlatVideo", EncodableMap{{"textureId", 2}});
    native.reply("openFlatHoverVideo", EncodableMap{});
    for (const Case& c : cases) {
        // Keeps the count at one call per case, so that index 0 below is the call just made.
        native.clearCalls();
        awaitFuture(c.send());
        ASSERT_EQ(native.calls().size(), 1u) << c.method;
        EXPECT_EQ(native.calls()[0].method, c.method);
        EXPECT_EQ(native.calls()[0].arguments, c.arguments) << c.method;
    }
}

TEST_F(NativePreviewBackendTest, RepliesOfAnyShapeGiveTheFixedFailuresOrDefaults) {
    const NativeSphericalPreviewOpenRequest request{"a1", "/m/VID.insv", 0.0, 1000.0};
    // Hover opens are lenient about the id: 7.9 is cut to 7, and text counts as 0 without failing.
    native.reply("openHover", EncodableMap{{"textureId", 7.9}, {"sourceTimeMs", 0}});
    EXPECT_EQ(awaitFuture(backend.openHover(request)).textureId, 7);
    native.reply("openHover", EncodableMap{{"textureId", "7"}});
    EXPECT_EQ(awaitFuture(backend.openHover(request)).textureId, 0);
    native.reply("open", EncodableMap{{"textureId", 7}, {"sourceTimeMs", 0}});
    EXPECT_EQ(awaitFuture(backend.open(request)).textureId, 7);
    // A double is accepted by the stricter opens as long as it is a whole number.
    native.reply("openFlatVideo", EncodableMap{{"textureId", 12.0}});
    EXPECT_EQ(awaitFuture(backend.openFlatVideo("/a.mp4", 2, 2, true)).textureId, 12);
    // The workspace's opens take no texture they cannot name exactly.
    for (const EncodableValue& bad :
         {EncodableValue(7.9), EncodableValue("7"), EncodableValue(-1), EncodableValue(int64_t{-5}),
          EncodableValue(std::numeric_limits<double>::quiet_NaN()), EncodableValue(1e300), EncodableValue()}) {
        // The bad ids cover a fraction, text, negatives, NaN, a double far beyond 64-bit range and
        // null. Both workspace opens must refuse them with their own message instead of rounding
        // or converting.
        native.reply("open", EncodableMap{{"textureId", bad}});
        EXPECT_EQ(stateErrorText(backend.open(request)), "Native spherical preview did not return a texture.");
        native.reply("openFlatVideo", EncodableMap{{"textureId", bad}});
        EXPECT_EQ(stateErrorText(backend.openFlatVideo("/a.mp4", 2, 2, true)),
                  "Native flat preview did not return a texture.");
    }
    // A missing id fails just like a null one.
    native.reply("open", EncodableMap{{"sourceTimeMs", 0}});
    EXPECT_EQ(stateErrorText(backend.open(request)), "Native spherical preview did not return a texture.");

    // Pairs each open with its own message, so a mix-up between workspace and hover or between
    // spherical and flat would show.
    const std::vector<std::pair<std::string, std::function<QFuture<NativePreviewFrame>()>>> opens{
        {"Native spherical preview did not return a texture.", [&] { return backend.open(request); }},
        {"Native spherical hover preview did not return a texture.", [&] { return backend.openHover(request); }},
        {"Native flat preview did not return a texture.", [&] { return backend.openFlatVideo("/a.mp4", 2, 2, true); }},
        {"Native flat hover preview did not return a texture.",
         [&] { return backend.openFlatHoverVideo("/a.mp4", 2, 2); }},
    };
    // A list where a map is expected. Here the hover opens fail too: they forgive a bad id inside
    // a map, but not a reply of the wrong shape.
    for (const char* method : {"open", "openHover", "openFlatVideo", "openFlatHoverVideo"}) {
        native.reply(method, EncodableList{1});
    }
    for (const auto& [text, open] : opens) {
        EXPECT_EQ(stateErrorText(open()), text);
    }
    // An error sent by the native side keeps its type and code; it is not turned into the fixed
    // StateError texts used for unusable replies.
    native.replyError("open", "missing_file", "Native realtime preview source does not exist.");
    try {
        awaitFuture(backend.open(request));
        ADD_FAILURE() << "the native error must reach the caller";
    } catch (const ChannelError& error) {
        EXPECT_EQ(error.code(), "missing_file");
    }

    // A null reply counts as a successful seek, while a value that is not a bool, such as 1,
    // counts as a failed one.
    for (const auto& [reply, expected] : std::vector<std::pair<EncodableValue, bool>>{{EncodableValue(), true},
                                                                                      {EncodableValue(false), false},
                                                                                      {EncodableValue(true), true},
                                                                                      {EncodableValue(1), false}}) {
        native.reply("seekHover", reply);
        EXPECT_EQ(awaitFuture(backend.seekHover(1.0)), expected);
    }

    native.reply("debugFrameStats", EncodableMap{{"pixels", 100}, {"gpuInput", true}});
    EXPECT_EQ(awaitFuture(backend.debugFrameStats()), (EncodableMap{{"pixels", 100}, {"gpuInput", true}}));
    // Statistics of the wrong shape give an empty map, not an exception.
    native.reply("debugFrameStats", EncodableValue("stats"));
    EXPECT_TRUE(awaitFuture(backend.debugFrameStats()).empty());

    StillsRequest stills;
    // The answer has one bool per requested frame, three here, whatever the reply holds. Short or
    // unusable lists are filled up with false. In the last case the 1 is no bool and becomes
    // false, and the fourth and fifth entries are dropped: true, 1, true, true, true gives true,
    // false, true.
    const std::vector<std::pair<EncodableValue, std::vector<bool>>> stillsReplies{
        {EncodableMap{{"results", EncodableList{true}}}, {true, false, false}},
        {EncodableValue(), {false, false, false}},
        {EncodableMap{{"results", "all"}}, {false, false, false}},
        {EncodableMap{{"results", EncodableList{true, 1, true, true, true}}}, {true, false, true}},
    };
    for (const auto& [reply, expected] : stillsReplies) {
        native.reply("snapshotStills", reply);
        EXPECT_EQ(awaitFuture(backend.snapshotStills(stills)), expected);
    }
    EXPECT_EQ(native.calls("snapshotStills").back().arguments, EncodableValue(stills.toMap()));
}

TEST_F(NativePreviewBackendTest, CapabilitiesNameTheBackendOrAreUnavailable) {
    // Asking for capabilities must not throw: an unknown backend name, a reply that is no map, a
    // native error and an unimplemented method all end in an ordinary value. The extra
    // supportsOriginalInsv entry in the first reply does not disturb the reading of the other two.
    const std::vector<std::pair<std::function<void()>, NativePreviewCapabilities>> cases{
        {[&] {
             native.reply("capabilities",
                          EncodableMap{{"backend", "nativeGpu"}, {"prototype", false}, {"supportsOriginalInsv", true}});
         },
         {NativePreviewBackendKind::nativeGpu, false}},
        {[&] {
             native.reply("capabilities", EncodableMap{{"backend", "lrvProxy"}, {"prototype", true}});
         },
         {NativePreviewBackendKind::lrvProxy, true}},
        {[&] {
             native.reply("capabilities", EncodableMap{{"backend", "metal"}});
         },
         {NativePreviewBackendKind::unavailable, false}},
        {[&] { native.reply("capabilities", EncodableValue(3)); }, {}},
        {[&] { native.replyError("capabilities", "decoder_unavailable", "No decoder"); }, {}},
        {[&] { native.replyNotImplemented("capabilities"); }, {}},
    };
    for (const auto& [script, expected] : cases) {
        script();
        EXPECT_EQ(awaitFuture(backend.capabilities()), expected);
    }
    // A messenger with no native side attached at all, as opposed to one that answers with an
    // error.
    orvelle::testing::TestMessenger lonely;
    MethodChannelNativePreviewBackend unanswered(lonely.messenger);
    EXPECT_EQ(awaitFuture(unanswered.capabilities()), NativePreviewCapabilities{});
}

TEST_F(NativePreviewBackendTest, ExportForwardsProgressAndModesAndRunsOneAtATime) {
    // Holds back the reply so that the export stays running while the second export and the
    // progress events are tried against it.
    native.hold("exportBaseVideo");
    NativeSphericalExportRequest request;
    request.sourcePath = "/m/VID.insv";
    request.pairedLensPath = "/m/VID_10.insv";
    request.outputPath = "/tmp/base.mp4";
    request.width = 1920;
    request.height = 1080;
    request.fps = 30;
    request.sourceInMs = 250.0;
    request.durationMs = 4000.0;
    SphericalViewport sample;
    sample.yawDeg = 12.0;
    request.viewportSamples = {sample, sample};

    // The callbacks write to these by reference, so they have to outlive the running export.
    std::vector<double> progress;
    std::vector<std::string> modes;
    QFuture<void> first = backend.exportBaseVideo(
        request, [&](double value) { progress.push_back(value); },
        [&](const std::string& mode) { modes.push_back(mode); });
    // The call has to arrive before its arguments can be read below.
    ASSERT_TRUE(waitUntil([&] { return native.heldCount() == 1; }));
    // The samples leave distortion at its default and the expected map has no entry for it, unlike
    // the viewport with distortion 0.25 in the operations test. The source kind and calibration,
    // which the request does not set, are sent with their defaults.
    const EncodableMap sampleMap{{"yawDeg", 12.0}, {"pitchDeg", 0.0}, {"rollDeg", 0.0}, {"fovDeg", 90.0}};
    EXPECT_EQ(native.calls("exportBaseVideo")[0].arguments,
              EncodableValue(EncodableMap{{"sourcePath", "/m/VID.insv"},
                                          {"sourceKind", "originalInsv"},
                                          {"pairedLensPath", "/m/VID_10.insv"},
                                          {"outputPath", "/tmp/base.mp4"},
                                          {"width", 1920},
                                          {"height", 1080},
                                          {"fps", 30},
                                          {"sourceInMs", 250.0},
                                          {"durationMs", 4000.0},
                                          {"viewportSamples", EncodableList{sampleMap, sampleMap}},
                                          {"calibration", NativeSphericalPreviewCalibration{}.toMap()}}));

    // A second export while the first runs is refused and leaves the first one's handler.
    QFuture<void> second = backend.exportBaseVideo(request, [](double) {});
    // The refusal comes as a failed future carrying a StateError, not as an exception thrown by
    // the call.
    EXPECT_EQ(stateErrorText(second), "A native spherical export is already running.");

    // Counts successful, empty replies. Malformed events and the unknown method must be answered
    // this way as well, so six events and one other call make seven.
    int answered = 0;
    const auto onReply = [&](const MethodReply& reply) { answered += reply.isSuccess() && reply.value.isNull(); };
    const auto event = [&](EncodableValue arguments) { native.invoke("exportProgress", arguments, onReply); };
    event(EncodableMap{{"outputPath", "/tmp/base.mp4"}, {"progress", 0.5}, {"mode", "d3d_nv12"}});
    event(EncodableMap{{"progress", 1.2}, {"mode", "cpu_bgra"}});
    event(EncodableMap{{"progress", -0.1}, {"mode", "cpu_bgra"}});
    event(EncodableMap{{"progress", std::numeric_limits<double>::quiet_NaN()}, {"mode", ""}});
    event(EncodableMap{{"progress", 1}});
    event(EncodableValue("not a map"));
    native.invoke("somethingElse", EncodableMap{{"progress", 0.7}}, onReply);
    // Once the seven answers are in, no event is still on its way and the two lists are final.
    ASSERT_TRUE(waitUntil([&] { return answered == 7; }));
    // Values are clamped to 0 to 1: 1.2 becomes 1.0 and -0.1 becomes 0.0. The NaN, the whole
    // number 1 and the text together add just one more 1.0, and the 0.7 sent to the unknown method
    // does not appear.
    EXPECT_EQ(progress, (std::vector<double>{0.5, 1.0, 0.0, 1.0}));
    // A mode is reported when it changes: the second cpu_bgra in a row is not repeated, and the
    // empty or absent modes after it add nothing.
    EXPECT_EQ(modes, (std::vector<std::string>{"d3d_nv12", "cpu_bgra"}));

    native.answerHeld();
    awaitFuture(first);
    // The handler lives as long as the export. Left in place, it would keep callbacks that refer
    // to the caller's finished work.
    EXPECT_FALSE(channels.messenger.hasHandler(ChannelSide::application, kChannel));

    // A failed export passes the native error on and removes its handler all the same.
    native.replyError("exportBaseVideo", "writer_failed", "Writer failed");
    // This export starts at all because the first one, once finished, no longer counts as running.
    try {
        awaitFuture(backend.exportBaseVideo(request, [](double) {}));
        ADD_FAILURE() << "the native error must reach the caller";
    } catch (const ChannelError& error) {
        EXPECT_EQ(error.code(), "writer_failed");
    }
    EXPECT_FALSE(channels.messenger.hasHandler(ChannelSide::application, kChannel));
}

TEST(NativeSphericalPreviewCalibration, CopyWithReplacesOnlyWhatItNames) {
    const NativeSphericalPreviewCalibration base;
    const NativeSphericalPreviewCalibration copy = base.copyWith({.radiusScale = 0.5, .backRotationDeg = 3.0});
    // The fields in order are radius scale, maximum theta, seam blend width and back rotation;
    // 102.0 and 0.1 are the defaults that the copy must keep.
    EXPECT_EQ(copy, (NativeSphericalPreviewCalibration{0.5, 102.0, 0.1, 3.0}));
    // An empty set of changes gives an equal copy, which would fail if unnamed fields were reset
    // to zero.
    EXPECT_EQ(base.copyWith({}), base);
}

/*
 * Exercises the two ways filmstrip tiles are made: FFmpeg runs started through a
 * SubprocessRegistry, and stills asked for over the native preview method channel. Both take a
 * list of requests with a time and an output path, and answer with a future holding one flag per
 * request, in request order. The tests hold those flags against the files on disk, because a frame
 * reported as failed must leave neither a tile nor its .part file. Cancelling, time limits,
 * shutdown and an extractor destroyed early are played through with a fake FFmpeg that sleeps and
 * a scripted channel that can hold back its reply.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <atomic>
#include <memory>

#include "channels/encodable_value.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/process_support.h"
#include "support/scripted_native_channel.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "timeline_panel/model/ffmpeg_filmstrip_frame_extractor.h"
#include "timeline_panel/model/filmstrip_identity.h"
#include "timeline_panel/model/native_filmstrip_still_extractor.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::ScopedEnvironment;
using orvelle::testing::ScriptedNativeChannel;
using orvelle::testing::TempFolder;
using orvelle::testing::TestMessenger;
using orvelle::testing::waitUntil;

namespace {

// A 4 s 320 × 180 clip with a counter burnt in, made once per test.
std::string makeFilmstripSourceClip(const TempFolder& folder, const char* name) {
    // At 25 frames a second, -g 25 puts a keyframe at least once a second, so a seek to 2.5 s has
    // little to decode first.
    return orvelle::testing::makeFfmpegClip(
        folder, name, {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=4", "-c:v", "libx264", "-g", "25"});
}

// The test hands this path over in FFMPEG_BINARY_PATH, and FAKE_FFMPEG_SLEEP_MS sets how long the
// program hangs.
QString fakeFilmstripFfmpeg() {
    return orvelle::testing::builtProgram(QStringLiteral("fake_ffmpeg"));
}

}  // namespace

// Reads the argument list in its fixed order: five global options, four arguments for each input,
// then one block per output that begins with -map.
TEST(FfmpegFilmstripArguments, EachFrameIsAnInputWithAFastSeekAndAnOutputScaledToTheTileHeight) {
    const std::vector<FilmstripFrameRequest> requests{
        {0.0, QStringLiteral("/t/a.jpg")}, {1000.0, QStringLiteral("/t/b.jpg")}, {2500.0, QStringLiteral("/t/c.jpg")}};
    const QStringList arguments = ffmpegFilmstripArguments(requests, 64, QStringLiteral("/media/clip.mp4"));
    const QStringList head{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    // Five global options and four arguments for each of three inputs make 17, so the outputs
    // begin at index 17.
    ASSERT_GE(arguments.size(), 5 + 3 * 4);
    EXPECT_EQ(arguments.mid(0, 5), head);
    // Requests carry milliseconds and FFmpeg takes seconds: 2500.0 becomes 2.500000.
    const char* seeks[] = {"0.000000", "1.000000", "2.500000"};
    for (int i = 0; i < 3; ++i) {
        // Placed before its -i, -ss seeks in that input alone, which is why the same file is
        // opened once per frame. The file: prefix stops a colon in the path from being read as a
        // protocol.
        EXPECT_EQ(arguments.mid(5 + 4 * i, 4), (QStringList{"-ss", seeks[i], "-i", "file:/media/clip.mp4"})) << i;
    }
    // Holds what is left of the output blocks; each pass of the loop cuts its own block off the
    // front.
    QStringList outputs = arguments.mid(5 + 12);
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        // The first -map left in the list belongs to output i, because earlier blocks are already
        // gone.
        const qsizetype map = outputs.indexOf(QStringLiteral("-map"));
        ASSERT_GE(map, 0);
        // Output i takes the first video stream of input i, so inputs and outputs must stay in the
        // same order or tiles would show each other's times.
        EXPECT_EQ(outputs[map + 1], QStringLiteral("%1:v:0").arg(i));
        const qsizetype filter = outputs.indexOf(QStringLiteral("-vf"));
        // A width of -2 keeps the picture's proportions and rounds to an even number.
        EXPECT_EQ(outputs[filter + 1], QStringLiteral("scale=-2:64"));
        const qsizetype format = outputs.indexOf(QStringLiteral("-f"));
        // The format has to be named, since FFmpeg cannot tell a picture format from a path ending
        // in .part.
        EXPECT_EQ(outputs[format + 1], QStringLiteral("image2"));
        // Written beside the tile, renamed only once whole.
        const qsizetype next = outputs.indexOf(QStringLiteral("-map"), map + 1);
        // An output path closes its block: it stands just before the next -map, or at the very end
        // for the last block.
        const QString output = next < 0 ? outputs.last() : outputs[next - 1];
        EXPECT_EQ(output, QStringLiteral("file:/t/%1.jpg.part").arg(names[i]));
        outputs = next < 0 ? QStringList() : outputs.mid(next);
    }
}

// Runs the real FFmpeg on a 4 s clip and asks for 0 s, 2.5 s and 60 s, so one batch holds both
// frames that exist and one that cannot.
TEST(FfmpegFilmstripFrameExtractor, RealFramesAtBothTileHeightsWithEvenWidthsAndNoFrameBeyondTheEnd) {
    TempFolder folder;
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    FfmpegFilmstripFrameExtractor extractor(registry);
    // Names that an input reader could take for an option or a protocol are still the file.
    for (const char* name : {"clip.mp4", "-clip.mp4", "concat:clip.mp4"}) {
        const QString source = QString::fromStdString(makeFilmstripSourceClip(folder, "made.mp4"));
        const QString renamed = folder.file(QString::fromLatin1(name));
        // QFile::rename does not overwrite, so a file already under the target name would make the
        // next step fail.
        QFile::remove(renamed);
        ASSERT_TRUE(QFile::rename(source, renamed)) << name;
        for (const int height : {64, 128}) {
            const std::vector<FilmstripFrameRequest> requests{
                {0.0, folder.file(QStringLiteral("t0-%1.jpg").arg(height))},
                {2500.0, folder.file(QStringLiteral("t1-%1.jpg").arg(height))},
                {60'000.0, folder.file(QStringLiteral("late-%1.jpg").arg(height))}};
            // The cancel callback answers false throughout, so the batch ends by itself.
            const std::vector<bool> flags = awaitFuture(extractor.extractFrames(
                                                            requests, height, [] { return false; }, renamed),
                                                        60000);
            // One frame past the end must not spoil the other two. This is an ASSERT because the
            // loop below opens the pictures that the flags promise.
            ASSERT_EQ(flags, (std::vector<bool>{true, true, false})) << name << " " << height;
            for (int i = 0; i < 2; ++i) {
                const QImage tile(requests[static_cast<std::size_t>(i)].outputPath);
                EXPECT_EQ(tile.height(), height) << name;
                EXPECT_EQ(tile.width() % 2, 0) << name;
                // Integer arithmetic gives 113 for 64 px and 227 for 128 px, while the even widths
                // nearest to 16:9 are 114 and 228; the tolerance of 2 covers the rounding.
                EXPECT_NEAR(tile.width(), height * 16 / 9, 2) << name;
            }
            EXPECT_FALSE(QFile::exists(requests[2].outputPath));
            EXPECT_FALSE(QFile::exists(requests[2].outputPath + QStringLiteral(".part")));
            // The next source name uses the same tile paths, and a tile left over from this pass
            // could hide a failure there.
            for (const auto& request : requests) QFile::remove(request.outputPath);
        }
    }
    // A frame beyond the end is an ordinary result, not something to send to crash reporting.
    EXPECT_TRUE(reporting.reports.empty());
}

TEST(FfmpegFilmstripFrameExtractor, ASourceThatIsNotARegularFileFailsWithoutStartingFfmpeg) {
    TempFolder folder;
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    // Atomic because the direct connection below runs the handler on whichever thread forks, not
    // on the test's thread.
    std::atomic<int> started = 0;
    QObject::connect(&registry, &SubprocessRegistry::childForking, &registry, [&] { ++started; },
                     Qt::DirectConnection);
    FfmpegFilmstripFrameExtractor extractor(registry);
    const std::vector<FilmstripFrameRequest> requests{{0.0, folder.file(QStringLiteral("a.jpg"))}};
    // A path with nothing there, a folder, and a device that can be read without end: each exists
    // in a different way or not at all, and none is a regular file.
    for (const QString& source :
         {folder.file(QStringLiteral("missing.mp4")), folder.path(), QStringLiteral("/dev/zero")}) {
        EXPECT_EQ(awaitFuture(extractor.extractFrames(requests, 64, {}, source)), std::vector<bool>{false})
            << source.toStdString();
    }
    // The flags alone would also be false had FFmpeg started and failed; the count tells the two
    // apart.
    EXPECT_EQ(started, 0);
}

// The timeline goes away (the studio closes) while a batch waits for its source check: the batch
// ends with no frame made, rather than crashing in its failure handler.
TEST(FfmpegFilmstripFrameExtractor, ABatchWhoseExtractorIsGoneEndsWithNoFrame) {
    TempFolder folder;
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    const QString source = QString::fromStdString(makeFilmstripSourceClip(folder, "gone.mp4"));
    const std::vector<FilmstripFrameRequest> requests{{0.0, folder.file(QStringLiteral("g0.jpg"))},
                                                      {500.0, folder.file(QStringLiteral("g1.jpg"))}};
    // Held by pointer so that the test can destroy the extractor while its future is still in
    // hand.
    auto extractor = std::make_unique<FfmpegFilmstripFrameExtractor>(registry);
    QFuture<std::vector<bool>> batch = extractor->extractFrames(requests, 64, [] { return false; }, source);
    // Nothing is awaited between the call and this reset. The future outlives the extractor and
    // must still finish, with one false per request; a batch that never ended would hang its
    // caller.
    extractor.reset();
    EXPECT_EQ(awaitFuture(batch), (std::vector<bool>{false, false}));
    EXPECT_FALSE(QFile::exists(requests[0].outputPath));
}

// Cancels a running batch through its callback, then checks the flag, the time taken, the files
// and the process list.
TEST(FfmpegFilmstripFrameExtractor, PlaybackKillsTheBatchWithinItsPollAndLeavesNoTile) {
    TempFolder folder;
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    FfmpegFilmstripFrameExtractor extractor(registry);
    const QString source = QString::fromStdString(makeFilmstripSourceClip(folder, "clip.mp4"));
    // The fake stands in for a slow batch that has written a half picture when it is killed.
    ScopedEnvironment environment;
    environment.set("FFMPEG_BINARY_PATH", fakeFilmstripFfmpeg());
    // Twenty seconds is far beyond the one second allowed below, so the batch can only pass by
    // being killed.
    environment.set("FAKE_FFMPEG_SLEEP_MS", QStringLiteral("20000"));
    const QString tile = folder.file(QStringLiteral("tile.jpg"));
    // Puts a file where the extractor has its unfinished output, to see that a killed batch clears
    // it away and does not rename it to the tile.
    QFile part(tile + QStringLiteral(".part"));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write("\xFF\xD8\xFF\xE0 truncated");
    part.close();

    // The cancel callback holds this by reference, so it has to outlive the batch; being atomic,
    // it may be read from another thread.
    std::atomic<bool> playing = false;
    QElapsedTimer clock;
    QFuture<std::vector<bool>> batch = extractor.extractFrames(
        {{0.0, tile}}, 64, [&] { return playing.load(); }, source);
    // Waits for a live child first. Setting the flag earlier could cancel the batch before
    // anything was started, which is a different path.
    ASSERT_TRUE(waitUntil([&] { return !orvelle::testing::liveChildProcesses("fake_ffmpeg").empty(); }));
    playing = true;
    // Timed from the moment playback begins, so starting the process does not count against the
    // second allowed.
    clock.start();
    EXPECT_EQ(awaitFuture(batch), std::vector<bool>{false});
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(QFile::exists(tile));
    EXPECT_FALSE(QFile::exists(tile + QStringLiteral(".part")));
    // The future must not finish ahead of the process: once the flags are in, no child may be left
    // running.
    EXPECT_TRUE(orvelle::testing::liveChildProcesses("fake_ffmpeg").empty());
}

// Two scopes, each with its own registry, end the same 60 s hang in two ways: by the extractor's
// time limit and by shutting the registry down.
TEST(FfmpegFilmstripFrameExtractor, AHungFfmpegIsKilledAtTheTimeLimitAndByRegistryShutdown) {
    TempFolder folder;
    const QString source = QString::fromStdString(makeFilmstripSourceClip(folder, "clip.mp4"));
    ScopedEnvironment environment;
    environment.set("FFMPEG_BINARY_PATH", fakeFilmstripFfmpeg());
    environment.set("FAKE_FFMPEG_SLEEP_MS", QStringLiteral("60000"));
    {
        RecordingCrashReporting reporting;
        SubprocessRegistry registry(reporting);
        // The short limit keeps the test quick, and polling every 50 ms notices soon after 400 ms
        // that it has passed.
        FfmpegFilmstripFrameExtractor extractor(registry, {.pollIntervalMs = 50, .timeLimitMs = 400});
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(awaitFuture(extractor.extractFrames({{0.0, folder.file(QStringLiteral("a.jpg"))}}, 64, {}, source)),
                  std::vector<bool>{false});
        // The lower bound shows that the limit ended the batch, not an early failure to start. The
        // upper bound lies far below the 60 s sleep, so the fake cannot have finished by itself.
        EXPECT_GE(clock.elapsed(), 400);
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_TRUE(reporting.reports.empty());
    }
    {
        RecordingCrashReporting reporting;
        SubprocessRegistry registry(reporting);
        // Keeps the default options, so the short limit of the first scope plays no part here.
        FfmpegFilmstripFrameExtractor extractor(registry);
        QFuture<std::vector<bool>> batch =
            extractor.extractFrames({{0.0, folder.file(QStringLiteral("b.jpg"))}}, 64, {}, source);
        ASSERT_TRUE(waitUntil([&] { return !orvelle::testing::liveChildProcesses("fake_ffmpeg").empty(); }));
        // Shutdown is awaited before the batch: it must end the child, and the batch must then
        // settle with a false flag instead of staying open.
        awaitFuture(registry.shutdown());
        EXPECT_EQ(awaitFuture(batch), std::vector<bool>{false});
        EXPECT_TRUE(orvelle::testing::liveChildProcesses("fake_ffmpeg").empty());
    }
}

namespace {

// Size and modification time are fixed numbers that need not match the file on disk. The optional
// spherical part has to be filled before its variant can be set.
FilmstripAssetIdentity sphericalFilmstripIdentity(const QString& path) {
    FilmstripAssetIdentity identity{.filePath = path.toStdString(), .fileSizeBytes = 10, .fileMtimeMs = 20};
    identity.spherical = FilmstripSphericalRendering{};
    identity.spherical->variant = "v|spherical-tile-exact-v1";
    return identity;
}

// Writes a small JPEG at every output path the call names and answers with `results`.
ScriptedNativeChannel::Answer writeStillsAndAnswer(channels::EncodableValue results) {
    // Captures the results by value, because the handler runs long after this function has
    // returned.
    return [results](const channels::MethodCall& call, channels::MethodResult& result) {
        const auto* arguments = call.arguments.getIf<channels::EncodableMap>();
        const auto* frames = arguments ? arguments->at("frames").getIf<channels::EncodableList>() : nullptr;
        // When frames is not a list, nothing is written but the answer is still sent.
        for (const auto& frame : frames ? *frames : channels::EncodableList()) {
            const auto* path = frame.find("outputPath")->getIf<std::string>();
            // The picture has one fixed size whatever the call asks for, so the tests check sizes
            // in the call's arguments and not in the files.
            QImage still(228, 128, QImage::Format_RGB32);
            still.fill(Qt::darkCyan);
            // Naming the format keeps Qt from guessing it from the path's ending.
            still.save(QString::fromStdString(*path), "JPG");
        }
        result.success(results);
    };
}

// A 360 source file beside the tiles and the native side of the channel, played by the test.
class NativeStillsTest : public ::testing::Test {
protected:
    // The local QFile closes at the end of the constructor, so the bytes are on disk before a test
    // body runs.
    NativeStillsTest() {
        QFile file(folder.file(QStringLiteral("clip.insv")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("insv");
    }

    // Declared first because the source path is built from it; members are destroyed in reverse
    // order, so the folder goes last.
    TempFolder folder;
    // Used for its file name; the tests do not open it.
    QFile source{folder.file(QStringLiteral("clip.insv"))};
    TestMessenger messenger;
    // Shares the messenger and channel name with the backend under test, which is how the
    // backend's calls arrive here.
    ScriptedNativeChannel native{messenger.messenger, MethodChannelNativePreviewBackend::kChannelName};
};

}  // namespace

TEST_F(NativeStillsTest, AsksForSixteenByNineStillsAndKeepsOnlyTheReportedOnes) {
    MethodChannelNativePreviewBackend backend(messenger.messenger);
    NativeFilmstripSphericalStillExtractor extractor(backend);
    const FilmstripAssetIdentity identity = sphericalFilmstripIdentity(source.fileName());
    const std::vector<FilmstripSphericalFrameRequest> requests{{0.0, folder.file(QStringLiteral("a.jpg")), {}},
                                                               {1000.0, folder.file(QStringLiteral("b.jpg")), {}}};

    // A short results list fails the frames past its end, though the still was written.
    native.script("snapshotStills", writeStillsAndAnswer(channels::EncodableMap{
                                        {"results", channels::EncodableList{channels::EncodableValue(true)}}}));
    EXPECT_EQ(awaitFuture(extractor.extractStills(identity, requests, 128, {})), (std::vector<bool>{true, false}));
    const auto call = native.calls("snapshotStills").back();
    const auto& map = *call.arguments.getIf<channels::EncodableMap>();
    // 128 × 16 / 9 is 227.6, and the width asked for is the even number 228.
    EXPECT_EQ(*map.at("width").getIf<int32_t>(), 228);
    EXPECT_EQ(*map.at("height").getIf<int32_t>(), 128);
    EXPECT_EQ(*map.at("assetId").getIf<std::string>(), identity.key());
    EXPECT_TRUE(QFile::exists(requests[0].outputPath));
    // The handler wrote a still for this frame too, so its absence shows that the extractor
    // deletes what was not reported as made.
    EXPECT_FALSE(QFile::exists(requests[1].outputPath));
    EXPECT_FALSE(QFile::exists(requests[1].outputPath + QStringLiteral(".part")));
    // Clears the first tile so that the second round starts without one.
    QFile::remove(requests[0].outputPath);

    // A bare list is read too; 64 px tiles ask for 114 × 64.
    native.script("snapshotStills", writeStillsAndAnswer(channels::EncodableList{channels::EncodableValue(true),
                                                                                 channels::EncodableValue(true)}));
    EXPECT_EQ(awaitFuture(extractor.extractStills(identity, requests, 64, {})), (std::vector<bool>{true, true}));
    EXPECT_EQ(*native.calls("snapshotStills").back().arguments.find("width")->getIf<int32_t>(), 114);

    // Cancelled before it starts, or without a source: nothing is asked for.
    native.clearCalls();
    // The callback says yes from the first time it is asked.
    EXPECT_EQ(awaitFuture(extractor.extractStills(identity, requests, 64, [] { return true; })),
              (std::vector<bool>{false, false}));
    EXPECT_EQ(awaitFuture(extractor.extractStills(sphericalFilmstripIdentity(folder.file(QStringLiteral("gone.insv"))),
                                                  requests, 64, {})),
              (std::vector<bool>{false, false}));
    // The log was cleared above, so an entry here could only come from one of these two calls.
    EXPECT_TRUE(native.calls("snapshotStills").empty());
}

TEST_F(NativeStillsTest, AReplyAfterTheTimeLimitChangesNothing) {
    // The call is taken but left unanswered until answerHeld, which lets the time limit pass
    // first.
    native.hold("snapshotStills");
    MethodChannelNativePreviewBackend backend(messenger.messenger);
    // A limit of 200 ms instead of the default keeps the wait short.
    NativeFilmstripSphericalStillExtractor extractor(backend, 200);
    const QString tile = folder.file(QStringLiteral("a.jpg"));
    QFuture<std::vector<bool>> stills =
        extractor.extractStills(sphericalFilmstripIdentity(source.fileName()), {{0.0, tile, {}}}, 128, {});
    EXPECT_EQ(awaitFuture(stills), std::vector<bool>{false});
    // The native side writes and reports late: the still is not taken as a tile.
    QImage(228, 128, QImage::Format_RGB32).save(tile + QStringLiteral(".part"), "JPG");
    // The held call must still be there to answer, otherwise the late reply would not be tested at
    // all.
    ASSERT_TRUE(native.answerHeld(
        channels::EncodableMap{{"results", channels::EncodableList{channels::EncodableValue(true)}}}));
    // Lets the late reply reach the extractor's side; checking the tile before that would prove
    // nothing.
    orvelle::testing::drainEvents();
    EXPECT_FALSE(QFile::exists(tile));
}

// Feeds replies of different shapes to the parser for three frames; it must give three flags
// whatever the shape, with false wherever a true is missing.
TEST(SnapshotStillsFlags, OnlyABooleanTrueAtItsPlaceCounts) {
    using channels::EncodableList;
    using channels::EncodableMap;
    using channels::EncodableValue;
    struct Case {
        EncodableValue reply;
        std::vector<bool> flags;
    };
    // The number 1 and the text "true" do not count, results that are not a list fail every frame,
    // a short list fails the frames past its end, and an empty value fails all three.
    const std::vector<Case> cases{
        {EncodableMap{{"results", EncodableList{EncodableValue(true), EncodableValue(false), EncodableValue(true)}}},
         {true, false, true}},
        {EncodableList{EncodableValue(true), EncodableValue(int32_t{1}), EncodableValue(std::string("true"))},
         {true, false, false}},
        {EncodableMap{{"results", EncodableValue(std::string("yes"))}}, {false, false, false}},
        {EncodableList{EncodableValue(true)}, {true, false, false}},
        {EncodableValue(), {false, false, false}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(snapshotStillsFlags(cases[i].reply, 3), cases[i].flags) << i;
    }
}

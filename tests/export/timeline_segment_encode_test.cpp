/*
 * Encodes short timeline segments with the real FFmpeg and then decodes the result to see what was
 * written, so ffmpeg and ffprobe must be on the search path. The helpers make solid-colour sources
 * and read back frame counts and single pixels. The fixture supplies the request, whose callbacks
 * record each requested overlay frame and each progress value. encodeTimelineSegments() writes the
 * segments into a temporary folder and joins them into one video, and the tests check the picture,
 * the frame order, the progress and that the folder is gone after success, failure or cancel. Two
 * smaller tests check the FFmpeg texts and arguments without encoding.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/model/export_failures.h"
#include "export/model/overlay_frame_pixels.h"
#include "export/model/timeline_segment_encode.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::ScopedEnvironment;
using orvelle::testing::TempFolder;
using orvelle::testing::waitUntil;

namespace {

// Source clips, output frames and the offset in pixelOf() all rest on this one size, so they have
// to change together.
constexpr int kSegmentWidth = 160;
constexpr int kSegmentHeight = 90;
// Covers x 8 to 23 and y 8 to 15. The tests read the overlay at (12, 10) and the bare video at
// (100, 60), which lies well outside.
const OverlayRegion kRegion{8, 8, 16, 8};

QString ffmpeg() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

bool runFfmpeg(const QStringList& args) {
    QProcess process;
    process.start(ffmpeg(), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
    // A run that is still going after 60 s counts as failed, just like one with a non-zero exit
    // code.
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// A 2 s clip of one solid colour, 160 x 90 at 30 fps; with `laterColour`, that colour from 0.4 s on.
QString solidClip(const TempFolder& folder, const QString& colour, const QString& laterColour = QString()) {
    // Both colours go into the name, so a plain blue clip and a blue one that turns yellow do not
    // overwrite each other.
    const QString path = folder.file(colour + laterColour + QStringLiteral(".mp4"));
    QString source = QStringLiteral("color=c=%1:s=160x90:r=30:d=2").arg(colour);
    if (!laterColour.isEmpty()) {
        source += QStringLiteral(",drawbox=c=%1:t=fill:enable='gte(t,0.4)'").arg(laterColour);
    }
    EXPECT_TRUE(runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                           QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path}));
    return path;
}

// Has ffprobe decode and count the frames instead of trusting a number in the container. Output
// that is not a number yields 0.
int frameCountOf(const QString& path) {
    QProcess probe;
    probe.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                 QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    probe.waitForFinished(30000);
    // An MPEG-TS file lists its stream twice (under its program too): the first line counts.
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).first().toInt();
}

struct Rgb {
    int r, g, b;
};

// Pixel (x, y) of decoded frame `frame`.
Rgb pixelOf(const QString& path, int frame, int x, int y) {
    QProcess process;
    // The comma in the select expression is escaped because a bare comma would end the filter. One
    // frame is written to standard output as raw RGB, three bytes per pixel, row after row.
    process.start(ffmpeg(),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-vf"),
                   QStringLiteral("select=eq(n\\,%1)").arg(frame), QStringLiteral("-frames:v"), QStringLiteral("1"),
                   QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                   QStringLiteral("rgb24"), QStringLiteral("-")});
    process.waitForFinished(30000);
    const QByteArray rgb = process.readAllStandardOutput();
    // For (100, 60) this is (60 x 160 + 100) x 3 = 29100, inside the 43200 bytes of a frame.
    const qsizetype at = (qsizetype{y} * kSegmentWidth + x) * 3;
    // A frame past the end of the video gives no bytes. The -1 values then fail every check that
    // asks for more than some brightness.
    if (rgb.size() < at + 3) {
        return {-1, -1, -1};
    }
    // The bytes go through unsigned char because a plain char may be signed, and 255 would then
    // read as -1.
    return {static_cast<unsigned char>(rgb[at]), static_cast<unsigned char>(rgb[at + 1]),
            static_cast<unsigned char>(rgb[at + 2])};
}

MediaAsset::Ptr assetAt(const QString& path, const std::string& id = "asset-1") {
    auto asset = std::make_shared<MediaAsset>(*orvelle::testing::mediaAsset(id, kSegmentWidth, kSegmentHeight));
    asset->filePath = path.toStdString();
    // Equals the 2 s that solidClip() writes. The transition test depends on the source ending
    // there.
    asset->durationMs = 2000;
    return asset;
}

// Marks the asset as a spherical recording with two video tracks, the kind whose picture must come
// from a native renderer and not straight from FFmpeg. Its container rotation of 90 lets a test
// see whether that turn is wrongly applied to the rendered picture.
MediaAsset::Ptr dualLensAsset(const QString& path) {
    auto asset = std::make_shared<MediaAsset>(*assetAt(path, "dual"));
    asset->containerRotation = 90;
    auto insta = std::make_shared<Insta360AssetInfo>();
    insta->kind = Insta360SourceKind::sphericalInsv;
    insta->videoTrackCount = 2;
    asset->insta360 = insta;
    return asset;
}

// The source times may lie outside the file: -200 to 300 is a valid 500 ms clip that starts before
// the first picture. The timeline length always equals the source length.
VideoClip::Ptr clipOf(double sourceInMs, double sourceOutMs, int64_t userRotation = 0) {
    auto clip = std::make_shared<VideoClip>(*orvelle::testing::videoClip("c", 0, sourceOutMs - sourceInMs));
    clip->sourceInMs = sourceInMs;
    clip->sourceOutMs = sourceOutMs;
    clip->userRotation = userRotation;
    return clip;
}

// The frame numbers are given by hand and not worked out from the clip, so callers keep them in
// step: 1000 ms goes with 30 frames, and each start is the sum of the counts before it.
TimelineCompositeExportSegment soloSegment(int64_t index, const MediaAsset::Ptr& asset, const VideoClip::Ptr& clip,
                                           int64_t startFrame, int64_t frameCount) {
    TimelineCompositeExportSegment segment;
    segment.index = index;
    segment.asset = asset;
    segment.clip = clip;
    segment.startFrame = startFrame;
    segment.frameCount = frameCount;
    return segment;
}

// Sets just green and alpha in each four-byte pixel. With full alpha the premultiplied colour
// equals the plain one, so the decoded overlay must come out clearly green.
QByteArray greenFrame() {
    QByteArray frame(kRegion.area() * 4, '\0');
    for (qsizetype at = 0; at < frame.size(); at += 4) {
        frame[at + 1] = static_cast<char>(255);
        frame[at + 3] = static_cast<char>(255);
    }
    return yuvaFromPremultipliedRgba(reinterpret_cast<const unsigned char*>(frame.constData()), kRegion.width * 4,
                                     kRegion.width, kRegion.height);
}

// The members are declared in the order they depend on each other: the temporary root lies inside
// the folder, and the registry is built from the crash reporting. The step keeps a pointer to the
// registry, and its cancel check reads the canceled flag on each call, so a test can cancel in the
// middle of an encode.
class TimelineSegmentEncode : public ::testing::Test {
protected:
    TimelineSegmentEncode() : registry(reporting) {
        step.registry = &registry;
        step.throwIfCanceled = [this] {
            if (canceled) {
                throw ExportCanceled();
            }
        };
        // Every segment folder of these tests goes into a temporary folder of their own, whose
        // name holds an apostrophe.
        EXPECT_TRUE(QDir().mkpath(tempRoot));
        environment.set("TMPDIR", tempRoot);
    }

    TimelineSegmentsEncodeRequest request(std::vector<TimelineCompositeExportSegment> segments) {
        TimelineSegmentsEncodeRequest made;
        made.ffmpegPath = ffmpeg();
        made.plan = CompositeCodecPlan{"libx264", {"-c:v", "libx264", "-preset", "ultrafast"}, false};
        made.fps = 30;
        made.width = kSegmentWidth;
        made.height = kSegmentHeight;
        made.region = kRegion;
        // Records the output frame number and answers at once with a finished future, so rendering
        // does not hold up the encoder. The callbacks capture the fixture, so an encode must be
        // finished before the test ends.
        made.renderFrame = [this](int64_t index) {
            rendered.push_back(index);
            return QtFuture::makeReadyFuture(greenFrame());
        };
        made.onProgress = [this](double fraction) { progress.push_back(fraction); };
        made.segments = std::move(segments);
        // Lies beside the temporary root and not in it, so the joined video does not count as
        // something left behind.
        made.joinedVideoPath = folder.file(QStringLiteral("video.mp4"));
        return made;
    }

    // Builds by hand the context that single-segment calls need. The totals of 5 match the one
    // test that really encodes through it, and the argument test passes an empty renderer because
    // it draws no frame.
    std::shared_ptr<TimelineSegmentEncodeContext> contextFor(const OverlayFrameRenderer& renderer) {
        auto context = std::make_shared<TimelineSegmentEncodeContext>();
        context->step = step;
        context->ffmpegPath = ffmpeg();
        context->videoArgs = {"-c:v", "libx264", "-preset", "ultrafast"};
        context->width = kSegmentWidth;
        context->height = kSegmentHeight;
        context->region = kRegion;
        context->renderFrame = renderer;
        context->segmentFolder = folder.path();
        context->totalFrames = 5;
        context->unitsTotal = 5;
        return context;
    }

    QStringList leftInTemp() const { return QDir(tempRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    TempFolder folder;
    QString tempRoot = folder.file(QStringLiteral("it's temp"));
    ScopedEnvironment environment;
    RecordingCrashReporting reporting;
    SubprocessRegistry registry;
    ExportStepContext step;
    bool canceled = false;
    std::vector<int64_t> rendered;
    std::vector<double> progress;
};

}  // namespace

// A wipe is the smooth variant at softness 0.25 and the hard one at 0.05, and without a direction
// it goes left. A kind with no blend of its own, such as a fade-out, falls back to "fade".
TEST(TimelineSegmentTexts, TransitionNamesAndPadding) {
    struct Case {
        TimelineTransitionKind kind;
        std::optional<TimelineTransitionDirection> direction;
        double softness;
        std::string name;
    };
    for (const Case& c : {Case{TimelineTransitionKind::crossDissolve, std::nullopt, 0.25, "fade"},
                          Case{TimelineTransitionKind::additiveDissolve, std::nullopt, 0.25, "fade"},
                          Case{TimelineTransitionKind::dipToBlack, std::nullopt, 0.25, "fadeblack"},
                          Case{TimelineTransitionKind::dipToWhite, std::nullopt, 0.25, "fadewhite"},
                          Case{TimelineTransitionKind::wipe, TimelineTransitionDirection::right, 0.25, "smoothright"},
                          Case{TimelineTransitionKind::wipe, std::nullopt, 0.05, "wipeleft"},
                          Case{TimelineTransitionKind::push, TimelineTransitionDirection::up, 0.25, "slideup"},
                          Case{TimelineTransitionKind::fadeOut, std::nullopt, 0.25, "fade"}}) {
        TimelineTransition transition;
        transition.kind = c.kind;
        transition.direction = c.direction;
        transition.softness = c.softness;
        EXPECT_EQ(xfadeNameFor(transition), c.name) << c.name;
    }
    // Milliseconds become seconds with six decimals. The first value holds the first frame at the
    // start, the second holds the last frame at the end, and zero or negative values add no
    // filter.
    EXPECT_EQ(tpadTail(300, 0), ",tpad=start_mode=clone:start_duration=0.300000");
    EXPECT_EQ(tpadTail(0, 1250.5), ",tpad=stop_mode=clone:stop_duration=1.250500");
    EXPECT_EQ(tpadTail(-5, 0), "");
}

TEST_F(TimelineSegmentEncode, ArgumentsTurnTheSourceUprightOrReadTheNativeRender) {
    auto context = contextFor({});
    const auto flat = assetAt(QStringLiteral("/media/it's.mp4"));
    auto turned = std::make_shared<MediaAsset>(*flat);
    turned->containerRotation = 90;
    const auto dual = dualLensAsset(QStringLiteral("/media/dual.insv"));
    const QString native = folder.file(QStringLiteral("native_insta360_3.mp4"));
    struct Case {
        const char* name;
        MediaAsset::Ptr asset;
        int64_t userRotation;
        QString nativePath;
        QString seek;
        QString input;
        std::string base;  // the chain's framing start after the rotation
    };
    // Container and user rotation add up and wrap at 360: 90 + 270 needs no turn, and 0 - 90
    // becomes 270, which is transpose=2. The native render gets no turn even though its values add
    // up to 180, and it is read from 0 and not from 1.5 s, because the rendered file already
    // begins at the clip's in-point.
    for (const Case& c : {
             Case{"90 + 270 is upright",
                  turned,
                  270,
                  {},
                  "1.500000",
                  "file:/media/it's.mp4",
                  "[0:v]setpts=PTS-STARTPTS,crop="},
             Case{"-90 is 270",
                  flat,
                  -90,
                  {},
                  "1.500000",
                  "file:/media/it's.mp4",
                  "[0:v]setpts=PTS-STARTPTS,transpose=2,crop="},
             Case{"native render", dual, 90, native, "0.000000", "file:" + native,
                  "[0:v]setpts=PTS-STARTPTS,scale=160:90,"},
         }) {
        // A clip of 1000 ms and 30 frames that starts at output frame 40, with "3" as the label of
        // the segment.
        const SoloSegmentEncode segment{clipOf(1500, 2500, c.userRotation),
                                        c.asset,
                                        40,
                                        30,
                                        1000,
                                        QStringLiteral("3"),
                                        folder.file(QStringLiteral("timeline_3.ts")),
                                        ",fade=t=in:st=0:d=0.500000"};
        const QStringList args = soloSegmentEncodeArguments(*context, segment, c.nativePath);
        ASSERT_GE(args.size(), 20) << c.name;
        // -noautorotate keeps FFmpeg from applying the container rotation itself, which would turn
        // the picture a second time. The "file:" prefix makes FFmpeg take the rest as a path even
        // when it holds a colon.
        EXPECT_EQ(args.mid(0, 6), (QStringList{"-y", "-noautorotate", "-ss", c.seek, "-i", c.input})) << c.name;
        const std::string graph = args[args.indexOf(QStringLiteral("-filter_complex")) + 1].toStdString();
        EXPECT_TRUE(graph.starts_with(c.base)) << c.name << ": " << graph;
        EXPECT_NE(graph.find(",fade=t=in:st=0:d=0.500000[base];"), std::string::npos) << graph;
        // The overlay is the second input and is placed at the corner of the region, (8, 8). It
        // goes on after the fade, so the fade does not dim it.
        EXPECT_TRUE(graph.ends_with("[base];[1:v]format=yuva420p[ovl];[base][ovl]overlay=x=8:y=8:format=yuv420,setsar=1[out]"))
            << graph;
        // The length is stated twice, as 30 frames and as 1.000000 s, and the two agree at 30 fps.
        EXPECT_EQ(args.mid(args.size() - 11),
                  (QStringList{"-pix_fmt", "yuv420p", "-r", "30", "-frames:v", "30", "-t", "1.000000", "-f", "mpegts",
                               "file:" + folder.file(QStringLiteral("timeline_3.ts"))}))
            << c.name;
    }
}

// Holds back the overlay frames through promises, which shows how far ahead the encoder asks. It
// may have three requests open and sends the next one when the oldest has been answered.
TEST_F(TimelineSegmentEncode, KeepsThreeFramesRenderingAheadOfTheEncoder) {
    const auto asset = assetAt(solidClip(folder, QStringLiteral("red")));
    std::vector<std::shared_ptr<QPromise<QByteArray>>> pending;
    // A promise is stored for each request, so its position in the list is the order of asking and
    // not the frame number: request 0 is frame 20.
    auto context = contextFor([&](int64_t index) {
        rendered.push_back(index);
        pending.push_back(std::make_shared<QPromise<QByteArray>>());
        pending.back()->start();
        return pending.back()->future();
    });
    const SoloSegmentEncode segment{clipOf(0, 5000.0 / 30),       asset, 20, 5, 5000.0 / 30, QStringLiteral("0"),
                                    folder.file("timeline_0.ts"), {}};
    QFuture<void> encoded = encodeSoloSegmentToTs(context, segment);
    // The result is added before the promise is finished, since a finished promise takes no more
    // results.
    const auto arrive = [&](size_t request) {
        pending[request]->addResult(greenFrame());
        pending[request]->finish();
    };
    EXPECT_TRUE(waitUntil([&] { return rendered.size() >= 3; }, 20000));
    // Waits 300 ms for a fourth request that must not come. A missing limit would show up here as
    // extra entries.
    EXPECT_FALSE(waitUntil([&] { return rendered.size() > 3; }, 300));
    EXPECT_EQ(rendered, (std::vector<int64_t>{20, 21, 22}));
    arrive(0);
    // One answered frame frees one place, so exactly one more request follows.
    EXPECT_TRUE(waitUntil([&] { return rendered.size() == 4; }));
    EXPECT_FALSE(waitUntil([&] { return rendered.size() > 4; }, 300));
    arrive(1);
    EXPECT_TRUE(waitUntil([&] { return rendered.size() == 5; }));
    // By now all five frames have been requested, so the remaining promises exist and can be
    // answered without waiting in between.
    arrive(2);
    arrive(3);
    arrive(4);
    // The renderer refers to locals of this test, so the encode has to end before they go out of
    // scope.
    awaitFuture(encoded, 30000);
    EXPECT_EQ(rendered, (std::vector<int64_t>{20, 21, 22, 23, 24}));
    EXPECT_EQ(frameCountOf(segment.outputTsPath), 5);
    EXPECT_EQ(context->framesWritten, 5);
}

// Plans 30 + 15 + 30 = 75 frames: red alone, a dissolve from frame 30 to 44, then the second clip
// alone from source time 300 ms.
TEST_F(TimelineSegmentEncode, SoloTransitionSoloJoinsIntoThePlannedFrames) {
    const auto red = assetAt(solidClip(folder, QStringLiteral("red")), "red");
    // Blue, then yellow from 0.4 s on.
    const auto blue = assetAt(solidClip(folder, QStringLiteral("blue"), QStringLiteral("yellow")), "blue");
    // The outgoing source ends 300 ms into the 500 ms transition; the incoming one starts 200 ms in,
    // so its first frame stands until then and the transition ends on source time 0.267 s (blue).
    TimelineCompositeExportSegment transition = soloSegment(1, red, clipOf(1800, 2300), 30, 15);
    transition.incomingClip = clipOf(-200, 300);
    transition.incomingAsset = blue;
    transition.transition = orvelle::testing::transition("t", TimelineTransitionKind::crossDissolve, "a", "b");
    TimelineSegmentsEncodeRequest made = request(
        {soloSegment(0, red, clipOf(0, 1000), 0, 30), transition, soloSegment(2, blue, clipOf(300, 1300), 45, 30)});

    const CompositeEncodeResult result = awaitFuture(encodeTimelineSegments(step, made), 120000);

    EXPECT_EQ(result.segmentCount, 3);
    EXPECT_EQ(frameCountOf(made.joinedVideoPath), 75);
    // Frame 37 lies about halfway through the dissolve, 44 is its last frame, and 74 is the last
    // of the video, at source time 1.27 s and so well into the yellow part.
    const Rgb first = pixelOf(made.joinedVideoPath, 0, 100, 60);
    const Rgb middle = pixelOf(made.joinedVideoPath, 37, 100, 60);
    const Rgb transitionEnd = pixelOf(made.joinedVideoPath, 44, 100, 60);
    const Rgb last = pixelOf(made.joinedVideoPath, 74, 100, 60);
    EXPECT_GT(first.r, 200);
    EXPECT_LT(first.b, 60);
    // Frame 44 is 467 ms into the dissolve. Less the 200 ms hold, that is source time 267 ms and
    // still blue, while a clip started without the hold would have turned yellow at 400 ms.
    EXPECT_GT(transitionEnd.b, 180) << "the incoming clip is held, not started early";
    EXPECT_LT(transitionEnd.g, 80);
    EXPECT_GT(last.g, 200);
    EXPECT_LT(last.b, 60);
    EXPECT_GT(middle.r, 70) << "the dissolve blends both clips";
    EXPECT_GT(middle.b, 70) << "the dissolve blends both clips";
    // The overlay stays fully green in mid-dissolve because both halves carry it, so blending them
    // gives the same colour back.
    const Rgb overlay = pixelOf(made.joinedVideoPath, 37, 12, 10);
    EXPECT_GT(overlay.g, 200);
    EXPECT_LT(overlay.r, 60);
    // Both halves of the transition carry the same frames.
    EXPECT_EQ(std::count(rendered.begin(), rendered.end(), 37), 2);
    ASSERT_FALSE(progress.empty());
    EXPECT_LE(*std::max_element(progress.begin(), progress.end()), 1.0);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(",").toStdString();
}

TEST_F(TimelineSegmentEncode, SegmentsOfOneToThreeFramesJoinWithTheOthers) {
    // A segment this short makes a transport stream of a few packets, which FFmpeg's format probe
    // can take for another format; the join must still read every segment.
    const auto red = assetAt(solidClip(folder, QStringLiteral("red")), "red");
    const auto blue = assetAt(solidClip(folder, QStringLiteral("blue")), "blue");
    // The segments have 1, 9, 2 and 3 frames and start at 0, 1, 10 and 12. The frames read below,
    // 0, 1, 11 and 14, take one from each, so a lost or swapped segment changes a colour or the
    // count of 15.
    TimelineSegmentsEncodeRequest made =
        request({soloSegment(0, red, clipOf(0, 1000.0 / 30), 0, 1), soloSegment(1, blue, clipOf(0, 300), 1, 9),
                 soloSegment(2, red, clipOf(0, 2000.0 / 30), 10, 2), soloSegment(3, blue, clipOf(0, 100), 12, 3)});

    const CompositeEncodeResult result = awaitFuture(encodeTimelineSegments(step, made), 120000);

    EXPECT_EQ(result.segmentCount, 4);
    ASSERT_EQ(frameCountOf(made.joinedVideoPath), 15);
    EXPECT_GT(pixelOf(made.joinedVideoPath, 0, 100, 60).r, 200);
    EXPECT_GT(pixelOf(made.joinedVideoPath, 1, 100, 60).b, 200);
    EXPECT_GT(pixelOf(made.joinedVideoPath, 11, 100, 60).r, 200);
    EXPECT_GT(pixelOf(made.joinedVideoPath, 14, 100, 60).b, 200);
    EXPECT_TRUE(leftInTemp().isEmpty());
}

// Both ways of ending early must remove the segment folder, whether or not a segment had already
// been written.
TEST_F(TimelineSegmentEncode, AFailedOrCanceledAttemptLeavesNoSegmentFolder) {
    const auto red = assetAt(solidClip(folder, QStringLiteral("red")));
    const auto missing = assetAt(folder.file(QStringLiteral("missing.mp4")));

    // A source that cannot be read fails its segment with FFmpeg's own words.
    TimelineSegmentsEncodeRequest failing =
        request({soloSegment(0, red, clipOf(0, 300), 0, 9), soloSegment(1, missing, clipOf(0, 300), 9, 9)});
    try {
        awaitFuture(encodeTimelineSegments(step, failing), 60000);
        // Records the failure without leaving the test, so the folder check and the cancel part
        // still run.
        ADD_FAILURE() << "a missing source encoded";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_TRUE(text.starts_with("FFmpeg timeline segment 1 failed")) << text;
        EXPECT_NE(text.find("missing.mp4"), std::string::npos) << text;
    }
    EXPECT_TRUE(leftInTemp().isEmpty());

    // A cancel once the first segment is written stops before the second.
    rendered.clear();
    TimelineSegmentsEncodeRequest cancelled =
        request({soloSegment(0, red, clipOf(0, 1000), 0, 30), soloSegment(1, red, clipOf(0, 1000), 30, 30)});
    cancelled.onProgress = [this](double fraction) {
        progress.push_back(fraction);
        // The flag stays set once the fraction reaches 0.5, which is 30 of 60 frames and so the
        // end of the first segment.
        canceled = canceled || fraction >= 0.5;
    };
    EXPECT_THROW(awaitFuture(encodeTimelineSegments(step, cancelled), 60000), ExportCanceled);
    // Frame 30 would be the first of the second segment, so a highest number of 29 or less shows
    // that no overlay was requested for it.
    EXPECT_LE(*std::max_element(rendered.begin(), rendered.end()), 29);
    EXPECT_FALSE(QFile::exists(cancelled.joinedVideoPath));
    EXPECT_TRUE(leftInTemp().isEmpty());
}

// The dual-lens clip comes second, behind one that could be encoded. No overlay frame is requested
// all the same, so the lack of a renderer is noticed before the first segment starts.
TEST_F(TimelineSegmentEncode, ANativeClipWithoutItsRendererFailsBeforeAnyRun) {
    const auto red = assetAt(solidClip(folder, QStringLiteral("red")));
    const auto dual = dualLensAsset(folder.file(QStringLiteral("VID_0001.insv")));
    TimelineSegmentsEncodeRequest made =
        request({soloSegment(0, red, clipOf(0, 1000), 0, 30), soloSegment(1, dual, clipOf(0, 1000), 30, 30)});
    try {
        awaitFuture(encodeTimelineSegments(step, made), 30000);
        ADD_FAILURE() << "a dual-lens clip encoded without its renderer";
    } catch (const std::runtime_error& error) {
        // The message gives the bare file name, not the whole path.
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("This 360 recording cannot be exported yet: VID_0001.insv"));
    }
    EXPECT_TRUE(rendered.empty());
    EXPECT_TRUE(leftInTemp().isEmpty());
    EXPECT_FALSE(QFile::exists(made.joinedVideoPath));

    // With a renderer plugged in, the segment reads the rendered picture, and its progress counts
    // the render and the encode.
    const QString stand = solidClip(folder, QStringLiteral("blue"));
    QString renderedTo;
    made = request({soloSegment(0, dual, clipOf(0, 1000), 0, 30)});
    // Stands in for the native renderer: it reports half of its work, puts a ready-made blue clip
    // at the requested path and returns that path. The references it captures are locals that live
    // until the encode has been awaited.
    made.renderNativeBaseVideo = [&](const NativeBaseVideoJob& job) {
        renderedTo = job.outputPath;
        job.onProgress(0.5);
        QFile::copy(stand, job.outputPath);
        return QtFuture::makeReadyFuture(job.outputPath);
    };
    awaitFuture(encodeTimelineSegments(step, made), 60000);
    // The 0 in the name is the index of the segment.
    EXPECT_TRUE(renderedTo.endsWith(QStringLiteral("/native_insta360_0.mp4"))) << renderedTo.toStdString();
    EXPECT_EQ(frameCountOf(made.joinedVideoPath), 30);
    EXPECT_GT(pixelOf(made.joinedVideoPath, 15, 100, 60).b, 200);
    ASSERT_GE(progress.size(), 3u);
    // Rendering and encoding weigh the same, so half of the render is a quarter of the whole and
    // the finished render is half. The list was not cleared after the failed attempt, so a first
    // entry of 0.25 also shows that the attempt reported no progress.
    EXPECT_DOUBLE_EQ(progress[0], 0.25);
    EXPECT_DOUBLE_EQ(progress[1], 0.5);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(leftInTemp().isEmpty());
}

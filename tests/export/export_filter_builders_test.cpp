/*
 * Checks the builders of ffmpeg filter text in two ways: most tests compare the text with exact
 * expected strings, and the last two run it through the ffmpeg program and look at the raw frames.
 * The text is put together in a fixed order. A reframe filter or a 360 view prefix is built first,
 * buildFramingFilter merges it with the clip's framing, and buildBaseVideoChain wraps the result
 * into a chain from input 0 to the label [base]. The real runs depend on that label, because
 * runGraph maps it to the output file. Output sizes are passed height first, so 720, 1280 means
 * 1280 x 720.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>
#include <tuple>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "export/model/export_filter_builders.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using orvelle::testing::TempFolder;

namespace {

// Copies the shared builder's clip into a new object, so a test can change framing, rotation or
// reframe on its own clip.
std::shared_ptr<VideoClip> clipOf(double durationMs = 4000, double sourceInMs = 0) {
    return std::make_shared<VideoClip>(*orvelle::testing::videoClip("a", 0, durationMs, 0, sourceInMs));
}

std::shared_ptr<MediaAsset> assetOf(int64_t width, int64_t height, int64_t containerRotation = 0) {
    return std::make_shared<MediaAsset>(*orvelle::testing::mediaAsset("asset-1", width, height, containerRotation));
}

// The time counts from the start of the source, not of the clip: a clip with its in-point at 5000
// ms has its first frame at sourceTimeMs 5000.
FlatReframeKeyframe keyframeAt(double sourceTimeMs, NormalizedRect rect) {
    FlatReframeKeyframe keyframe;
    keyframe.sourceTimeMs = sourceTimeMs;
    keyframe.viewport.cropRect = rect;
    keyframe.interpolation = "linear";
    return keyframe;
}

// Zooms from the whole picture into its centre quarter.
FlatClipReframeSettings zoomingReframe(double fromMs, double toMs) {
    // Rectangles are x, y, width, height as fractions of the picture, so on a 1920 x 1080 source
    // the second keyframe is 960 x 540 at 480,270. The leading true is the enabled flag.
    return {true, {keyframeAt(fromMs, NormalizedRect::full()), keyframeAt(toMs, {0.25, 0.25, 0.5, 0.5})}};
}

SphericalAssetInfo equirectangular() {
    SphericalAssetInfo info;
    info.isStitched = true;
    info.projection = "equirectangular";
    return info;
}

// A dual-lens source carries one video track per lens. The count can be changed so that a source
// lacking its second track can be tested too.
std::shared_ptr<MediaAsset> dualLensAsset(int64_t videoTrackCount = 2) {
    auto asset = assetOf(2880, 2880);
    auto insta = std::make_shared<Insta360AssetInfo>();
    insta->kind = Insta360SourceKind::sphericalInsv;
    insta->videoTrackCount = videoTrackCount;
    asset->insta360 = insta;
    return asset;
}

// A file that can't be opened reads as an empty string, so a check on how the text starts fails
// for a missing script as well.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs the real ffmpeg on a lavfi picture through `graph`, writing raw frames. A graph that
// stalls is killed after 30 s, so a stall fails the test instead of hanging it.
QByteArray runGraph(const QString& source, const std::string& graph, const QString& output, int frames,
                    const QString& pixelFormat = QStringLiteral("gray")) {
    QProcess ffmpeg;
    // The picture is the only input, which makes it the [0:v] that the built chains read.
    // Arguments go as a list with no shell between, so the escaping in the graph is read by ffmpeg
    // alone. The frame limit is what ends the run, since the lavfi sources used here have no end
    // of their own.
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-filter_complex",
                            QString::fromStdString(graph), "-map", "[base]", "-frames:v", QString::number(frames),
                            "-pix_fmt", pixelFormat, "-f", "rawvideo", output});
    // waitForFinished also returns false when the program could not be started, so a machine
    // without ffmpeg fails here too.
    const bool finished = ffmpeg.waitForFinished(30000);
    EXPECT_TRUE(finished) << "ffmpeg stalled";
    if (!finished) {
        // The second wait lets the killed process end before the QProcess is destroyed. The empty
        // result then fails the caller's check of the frame size.
        ffmpeg.kill();
        ffmpeg.waitForFinished(5000);
        return {};
    }
    // Only EXPECT can be used here, because ASSERT needs a function that returns void. After a
    // failed run the file is still read, and the caller's size check judges what it holds.
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    QFile file(output);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A 320 x 240 picture of four quadrants: red, blue / green, white.
const QString kQuadrants = QStringLiteral(
    "color=red:size=160x120:rate=10[a];color=blue:size=160x120:rate=10[b];color=lime:size=160x120:rate=10[c];"
    "color=white:size=160x120:rate=10[d];[a][b]hstack[top];[c][d]hstack[bottom];[top][bottom]vstack");

using Rgb = std::array<int, 3>;
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
// This is the colour ffmpeg calls lime, as used in kQuadrants; its "green" is only half as bright.
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// The pixel at (x, y) of frame `frame` in a run of 160 x 120 RGB frames.
Rgb rgbAt(const QByteArray& frames, int frame, int x, int y) {
    // Frames lie one after another, each row by row with three bytes a pixel. Frame 1, x 2, y 3
    // gives ((120 + 3) * 160 + 2) * 3 = 59046.
    const qsizetype at = ((static_cast<qsizetype>(frame) * 120 + y) * 160 + x) * 3;
    // Too little output yields a colour at least 1000 away from any real channel value, so near()
    // rejects it and nothing is read past the end.
    if (at + 3 > frames.size()) {
        return {-1000, -1000, -1000};
    }
    // Plain char may be signed, and without the cast a full channel of 255 could come out as -1.
    return {static_cast<uint8_t>(frames[at]), static_cast<uint8_t>(frames[at + 1]),
            static_cast<uint8_t>(frames[at + 2])};
}

// Within the error of two trips through 4:2:0 YUV.
bool near(const Rgb& actual, const Rgb& expected) {
    // Each channel has to pass by itself; a good match in two can't make up for the third.
    for (int i = 0; i < 3; ++i) {
        if (std::abs(actual[i] - expected[i]) > 40) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(FilterBuilders, FilterPathsAreEscapedForTheGraphAndQuotesRefused) {
    struct Case {
        std::string path;
        std::optional<std::string> expected;
    };
    for (const Case& c : {Case{"/tmp/a.cmd", "/tmp/a.cmd"}, Case{"/tmp/work dir/a.cmd", "/tmp/work\\ dir/a.cmd"},
                          Case{"C:\\work dir\\a.cmd", "C\\:\\\\work\\ dir\\\\a.cmd"},
                          Case{"/x/[a],b;c:d.cmd", "/x/\\[a\\]\\,b\\;c\\:d.cmd"},
                          Case{"/x/f\xC3\xBC r\xF0\x9F\x8E\xA5.cmd", "/x/f\xC3\xBC\\ r\xF0\x9F\x8E\xA5.cmd"},
                          Case{"/x/it's.cmd", std::nullopt}, Case{"'", std::nullopt}}) {
        EXPECT_EQ(escapeFilterPath(c.path), c.expected) << c.path;
    }
}

TEST(FilterBuilders, EvenCropSizesAndOffsets) {
    struct Case {
        int64_t value, limit, size, offset;
    };
    // evenCropSize(value, limit) and evenCropOffset(value, limit as room).
    for (const Case c : {Case{1081, 1081, 1080, 1080}, Case{1, 1920, 2, 2}, Case{0, 0, 2, 0}, Case{-5, 10, 2, 0},
                         Case{7, 10, 8, 8}, Case{9, 9, 8, 8}, Case{50, 9, 8, 8}, Case{3, 1, 2, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.value << " in " << c.limit);
        EXPECT_EQ(evenCropSize(c.value, c.limit), c.size);
        EXPECT_EQ(evenCropOffset(c.value, c.limit), c.offset);
    }
}

TEST(FilterBuilders, FramingFitCropAndRotation) {
    // Fill scales until the output is covered and cuts off the rest; pad scales until the picture
    // fits and adds black bars. Both start with a comma because a crop normally comes before them.
    const std::string fill = ",scale=1280:720:force_original_aspect_ratio=increase,crop=1280:720";
    const std::string pad =
        ",scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2:color=black";
    struct Case {
        const char* name;
        int64_t width, height, containerRotation, userRotation;
        ClipFraming framing;
        std::optional<FlatClipReframeSettings> flat;
        std::string expected;
    };
    // A width of 0.0001 * 1920 is 0.19 pixels, which must become the smallest even size, 2. The
    // left edge is 0.5 * 1920 = 960.
    const NormalizedRect sliver{0.5, 0.0, 0.0001, 1.0};
    const NormalizedRect half{0.25, 0.25, 0.5, 0.5};
    // Fit ignores the crop rectangle, so no crop precedes the pad text and its comma is cut off.
    // Container and user rotation are added up before width and height are swapped: 90 + 180
    // swaps, 180 + 180 does not, and -90 counts as a quarter turn. Reframe settings choose pad
    // over fill merely by being present; the enabled flag decides only whether the keyframes or
    // the framing supply the rectangle.
    const std::vector<Case> cases{
        {"fit", 1920, 1080, 0, 0, {ClipFrameMode::fit, half}, std::nullopt, pad.substr(1)},
        {"whole odd-high source", 1920, 1081, 0, 0, {}, std::nullopt, "crop=1920:1080:0:0" + fill},
        {"sliver", 1920, 1080, 0, 0, {ClipFrameMode::crop, sliver}, std::nullopt, "crop=2:1080:960:0" + fill},
        {"rotations adding to 270 swap", 1920, 1080, 90, 180, {}, std::nullopt, "crop=1080:1920:0:0" + fill},
        {"rotations adding to 360 do not", 1920, 1080, 180, 180, {}, std::nullopt, "crop=1920:1080:0:0" + fill},
        {"negative user rotation", 1920, 1080, 0, -90, {}, std::nullopt, "crop=1080:1920:0:0" + fill},
        {"still keyframes crop the in-point and pad",
         1920,
         1080,
         0,
         0,
         {},
         FlatClipReframeSettings{true, {keyframeAt(0, half), keyframeAt(3000, half)}},
         "crop=960:540:480:270" + pad},
        {"disabled keyframes keep the framing but pad",
         1920,
         1080,
         0,
         0,
         {},
         FlatClipReframeSettings{false, {keyframeAt(0, half)}},
         "crop=1920:1080:0:0" + pad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = clipOf();
        clip->framing = c.framing;
        clip->flatReframe = c.flat;
        clip->userRotation = c.userRotation;
        const auto asset = assetOf(c.width, c.height, c.containerRotation);
        EXPECT_EQ(buildFramingFilter(std::nullopt, *asset, *clip, "", 720, 1280), c.expected);
    }
    const auto clip = clipOf();
    const auto asset = assetOf(1920, 1080);
    // A finished reframe filter is used unchanged, but a 360 prefix takes precedence over it. The
    // view is then already framed, so only a scale to the output size follows.
    EXPECT_EQ(buildFramingFilter(std::string("flat"), *asset, *clip, "", 720, 1280), "flat");
    EXPECT_EQ(buildFramingFilter(std::string("flat"), *asset, *clip, "v360=x,", 720, 1280), "v360=x,scale=1280:720");
}

TEST(FilterBuilders, BaseChainsForPlainAndDualLensSources) {
    const auto clip = clipOf();
    const auto flat = assetOf(1920, 1080);
    const auto dual = dualLensAsset();
    NativeSphericalPreviewCalibration calibration;
    EXPECT_EQ(buildBaseVideoChain(flat.get(), "F", clip.get(), calibration, "transpose=1,"),
              "[0:v]setpts=PTS-STARTPTS,transpose=1,F[base];");
    // Without an asset or a clip the plain chain is still built.
    EXPECT_EQ(buildBaseVideoChain(nullptr, "F", nullptr, calibration, ""), "[0:v]setpts=PTS-STARTPTS,F[base];");
    // The second lens is turned by the calibration's default of one degree (0.017453 radians),
    // labelled [rear] and stacked to the right of the first. The "hflip,vflip," prefix does not
    // appear in the result, unlike the prefix of a flat source.
    EXPECT_EQ(buildBaseVideoChain(dual.get(), "F", clip.get(), calibration, "hflip,vflip,"),
              "[0:v:1]rotate=-0.017453:ow=iw:oh=ih:fillcolor=black[rear];[0:v:0][rear]hstack=inputs=2,"
              "setpts=PTS-STARTPTS,F[base];");
    // With no rotation to apply, the rotate step and its label vanish and both tracks go straight
    // into hstack.
    calibration.backRotationDeg = 0;
    EXPECT_EQ(buildBaseVideoChain(dual.get(), "F", clip.get(), calibration, ""),
              "[0:v:0][0:v:1]hstack=inputs=2,setpts=PTS-STARTPTS,F[base];");
}

TEST(FilterBuilders, SphericalDecisions) {
    auto equirect = assetOf(3840, 1920);
    equirect->spherical = equirectangular();
    auto maxRaw = assetOf(4096, 1344);
    maxRaw->spherical = SphericalAssetInfo{};
    maxRaw->spherical->kind = SphericalSourceKind::goproMaxRaw;
    const auto dual = dualLensAsset();
    const auto flat = assetOf(1920, 1080);
    const auto plain = clipOf();
    auto off = clipOf();
    // The defaults are copied first, so switching the copy off leaves the object returned by
    // defaults() alone.
    auto settings = std::make_shared<Insta360ClipSettings>(*Insta360ClipSettings::defaults());
    settings->enabled = false;
    off->insta360 = settings;
    struct Case {
        const char* name;
        const MediaAsset* asset;
        const VideoClip* clip;
        bool projected, native;
    };
    // Native sources are projected ones too, but an equirectangular picture is projected without
    // being native. Switching 360 off on the clip overrides what the asset is, and both answers
    // turn false.
    for (const Case& c : {Case{"flat", flat.get(), plain.get(), false, false},
                          Case{"equirect", equirect.get(), plain.get(), true, false},
                          Case{"max raw", maxRaw.get(), plain.get(), true, true},
                          Case{"dual lens", dual.get(), plain.get(), true, true},
                          Case{"dual lens with 360 off", dual.get(), off.get(), false, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isProjectedSphericalClip(*c.asset, *c.clip), c.projected);
        EXPECT_EQ(usesNativeBaseVideo(*c.asset, *c.clip), c.native);
    }
    TempFolder folder;
    // A flat source gives an empty prefix, the value that makes buildFramingFilter use the clip's
    // ordinary framing. A dual-lens source with a single track throws instead.
    EXPECT_EQ(buildInsta360ExportFilter(*assetOf(1920, 1080), {}, *plain, 30, folder.file("v.cmd"), 720, 1280), "");
    EXPECT_THROW(buildInsta360ExportFilter(*dualLensAsset(1), {}, *plain, 30, folder.file("v.cmd"), 720, 1280),
                 std::runtime_error);
}

TEST(FilterBuilders, FlatCropScriptShrinksMovesThenGrows) {
    const ClipFraming framing;
    // Still, disabled or single keyframes give no script.
    const NormalizedRect half{0.25, 0.25, 0.5, 0.5};
    EXPECT_FALSE(buildFlatCropSendCmd(1080, 1920, framing,
                                      FlatClipReframeSettings{true, {keyframeAt(0, half), keyframeAt(1000, half)}},
                                      1000, 30, 0, 720, 1280));
    auto disabled = zoomingReframe(0, 1000);
    disabled.enabled = false;
    EXPECT_FALSE(buildFlatCropSendCmd(1080, 1920, framing, disabled, 1000, 30, 0, 720, 1280));
    // These keyframes do move, but a frame rate, duration or output height of zero leaves nothing
    // to sample or scale to.
    EXPECT_FALSE(buildFlatCropSendCmd(1080, 1920, framing, zoomingReframe(0, 1000), 1000, 0, 0, 720, 1280));
    EXPECT_FALSE(buildFlatCropSendCmd(1080, 1920, framing, zoomingReframe(0, 1000), 0, 30, 0, 720, 1280));
    EXPECT_FALSE(buildFlatCropSendCmd(1080, 1920, framing, zoomingReframe(0, 1000), 1000, 30, 0, 0, 1280));

    // Zooming in: every step shrinks first, then moves; rows before columns.
    const auto zoom = buildFlatCropSendCmd(1080, 1920, framing, zoomingReframe(0, 1000), 1000, 30, 0, 720, 1280);
    ASSERT_TRUE(zoom);
    // The returned rectangle is the crop at time 0, which the filter text itself starts with. The
    // script therefore begins one frame later, at 1/30 s.
    EXPECT_EQ(zoom->width, 1920);
    EXPECT_EQ(zoom->height, 1080);
    EXPECT_EQ(zoom->x, 0);
    EXPECT_TRUE(zoom->script.starts_with("0.033 crop@orvflatreframerows w ")) << zoom->script.substr(0, 80);
    // The rows pass works on a transposed picture, so its "w" and "x" are the source's height and
    // y: 540 and 270 at the end of this zoom. The width must shrink before the move, because a
    // crop still 1920 wide has no room for an x of 480.
    EXPECT_TRUE(
        zoom->script.ends_with("1.000 crop@orvflatreframerows w 540;1.000 crop@orvflatreframerows x 270;"
                               "1.000 scale@orvflatreframerows w 720;1.000 crop@orvflatreframe w 960;"
                               "1.000 crop@orvflatreframe x 480;1.000 scale@orvflatreframecolumns w 1280"))
        << zoom->script.substr(zoom->script.size() - 300);
    EXPECT_EQ(zoom->script.find(";;"), std::string::npos);
    // No crop is ever told a height (FFmpeg 5.1 stalls on that).
    EXPECT_EQ(zoom->script.find(" h "), std::string::npos);
    // Zooming out (keyframes relative to an in-point of 5 s): growth comes after the move.
    const FlatClipReframeSettings out{true, {keyframeAt(5000, half), keyframeAt(6000, NormalizedRect::full())}};
    const auto widen = buildFlatCropSendCmd(1080, 1920, framing, out, 1000, 30, 5000, 720, 1280);
    ASSERT_TRUE(widen);
    EXPECT_EQ(widen->width, 960);
    // Here the order has to turn round: 1920 columns starting at 480 would reach 2400, past the
    // right edge, so x returns to 0 before the crop widens.
    EXPECT_TRUE(widen->script.ends_with(
        "1.000 crop@orvflatreframe x 0;1.000 crop@orvflatreframe w 1920;1.000 scale@orvflatreframecolumns w 1280"))
        << widen->script.substr(widen->script.size() - 200);
    // A crop changing its shape refits: from a wide strip to a tall one in a 160 x 120 output.
    const FlatClipReframeSettings reshape{
        true, {keyframeAt(0, {0.0, 0.0, 1.0, 0.25}), keyframeAt(100, {0.0, 0.0, 0.25, 1.0})}};
    const auto refit = buildFlatCropSendCmd(240, 320, framing, reshape, 100, 10, 0, 120, 160);
    ASSERT_TRUE(refit);
    EXPECT_EQ(refit->script,
              "0.100 crop@orvflatreframerows w 240;0.100 scale@orvflatreframerows w 120;"
              "0.100 crop@orvflatreframe w 80;0.100 scale@orvflatreframecolumns w 40");

    // A two-hour clip at 60 fps keeps to 216,000 samples, the last one at the clip's end.
    const double twoHoursMs = 7'200'000;
    const auto longScript =
        buildFlatCropSendCmd(1080, 1920, framing, zoomingReframe(0, twoHoursMs), twoHoursMs, 60, 0, 720, 1280);
    ASSERT_TRUE(longScript);
    // Several commands share one time, so a set counts the samples rather than the commands.
    std::set<double> times;
    std::size_t start = 0;
    while (start < longScript->script.size()) {
        times.insert(std::stod(longScript->script.substr(start, longScript->script.find(' ', start) - start)));
        // The last command has no semicolon after it, and find then returns npos. Without the min,
        // adding 1 would wrap round to 0 and the loop would start over for ever.
        start = std::min(longScript->script.find(';', start), longScript->script.size()) + 1;
    }
    // At 60 fps the clip has 432,000 frames, twice the cap. The sample at time 0 writes no
    // command, which leaves at most 215,999 times. The lower bound on the last time shows that
    // samples are spread wider and not cut off at the end.
    EXPECT_LE(times.size(), 215999u);
    EXPECT_LE(*times.rbegin(), 7200.0);
    EXPECT_GT(*times.rbegin(), 7100.0);
}

TEST(FilterBuilders, FlatReframeWritesItsScriptOrFallsBack) {
    TempFolder folder;
    const auto asset = assetOf(1920, 1080);
    auto clip = clipOf(1000);
    clip->flatReframe = zoomingReframe(0, 1000);
    const QString path = folder.file("flat reframe.cmd");
    const auto filter = buildFlatReframeFilter(*asset, *clip, 30, path, 720, 1280);
    ASSERT_TRUE(filter);
    // Height and width are cropped in separate passes, each changing only a crop's width. The
    // first transpose turns rows into columns, and the second undoes it, as cclock_flip is its own
    // inverse. The scaled width varies while the clip runs, so pad needs eval=frame to centre each
    // frame anew.
    EXPECT_EQ(*filter,
              "sendcmd=f='" + *escapeFilterPath(path.toStdString()) +
                  "',transpose=cclock_flip,crop@orvflatreframerows=1080:1920:0:0,"
                  "scale@orvflatreframerows=720:1920,pad=720:1920:(ow-iw)/2:0:color=black:eval=frame,"
                  "transpose=cclock_flip,crop@orvflatreframe=1920:720:0:0,"
                  "scale@orvflatreframecolumns=1280:720,pad=1280:720:(ow-iw)/2:0:color=black:eval=frame");
    EXPECT_TRUE(readText(path).startsWith("0.033 crop@orvflatreframerows"));

    // The path has no escaped form, so the builder must give up before it creates a file.
    const QString quoted = folder.file("it's.cmd");
    EXPECT_FALSE(buildFlatReframeFilter(*asset, *clip, 30, quoted, 720, 1280));
    EXPECT_FALSE(QFile::exists(quoted));
    // The script is a new file of this user's alone; a name already taken, by a file or by a
    // link planted in the shared folder, is never written through: the static framing is used.
    EXPECT_EQ(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString victim = folder.file("victim.txt");
    QFile::copy(QStringLiteral("/dev/null"), victim);
    const QString planted = folder.file("planted.cmd");
    ASSERT_TRUE(QFile::link(victim, planted));
    for (const QString& taken : {path, planted}) {
        EXPECT_FALSE(buildFlatReframeFilter(*asset, *clip, 30, taken, 720, 1280)) << taken.toStdString();
    }
    // The target starts out empty, so text written through the link would show up as a size above
    // zero.
    EXPECT_EQ(QFileInfo(victim).size(), 0);
    clip->flatReframe->enabled = false;
    EXPECT_FALSE(buildFlatReframeFilter(*asset, *clip, 30, folder.file("unused.cmd"), 720, 1280));
}

TEST(FilterBuilders, TheRealFfmpegRunsAZoomingReframeFromAHostileFolder) {
    TempFolder folder;
    // On disk the name holds a single backslash, next to a space, colon, comma and brackets, all
    // of which the filter parser would treat specially if left unescaped.
    const QString hostile = folder.file("a b:c,d[e]f\\g");
    ASSERT_TRUE(QDir().mkpath(hostile));
    const auto asset = assetOf(320, 240);
    auto clip = clipOf(1000);
    // From the whole picture into its top-left quadrant: the crop's height changes every frame.
    clip->flatReframe =
        FlatClipReframeSettings{true, {keyframeAt(0, NormalizedRect::full()), keyframeAt(1000, {0.0, 0.0, 0.5, 0.5})}};
    const auto reframe = buildFlatReframeFilter(*asset, *clip, 10, hostile + "/flat.cmd", 120, 160);
    ASSERT_TRUE(reframe);
    const std::string graph =
        buildBaseVideoChain(asset.get(), buildFramingFilter(reframe, *asset, *clip, "", 120, 160), clip.get(), {}, "");
    // The chain ends in a semicolon, ready for another chain to follow; here it stands alone, so
    // the semicolon is dropped. At 10 fps frame 10 falls on 1.000 s, so eleven frames are needed
    // to see the last keyframe.
    const QByteArray frames =
        runGraph(kQuadrants, graph.substr(0, graph.size() - 1), folder.file("out.rgb"), 11, "rgb24");
    // Constant output size; the first frame shows all four quadrants, the last only the red one.
    constexpr int kFrame = 160 * 120 * 3;
    ASSERT_EQ(frames.size(), 11 * kFrame);
    const auto pixel = [&](int frame, int x, int y) { return rgbAt(frames, frame, x, y); };
    // The points are the centres of the four 80 x 60 quadrants, far from the blurred borders.
    for (const auto& [x, y, color] : {std::tuple{40, 30, kRed}, std::tuple{120, 30, kBlue}, std::tuple{40, 90, kGreen},
                                      std::tuple{120, 90, kWhite}}) {
        EXPECT_TRUE(near(pixel(0, x, y), color)) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{157, 2}, std::pair{2, 117}, std::pair{157, 117}}) {
        EXPECT_TRUE(near(pixel(10, x, y), kRed)) << x << "," << y;
    }
    // Half-way (crop 240 x 180 at 0,0) the quadrant border sits at 160 / 240 of the output.
    EXPECT_TRUE(near(pixel(5, 100, 40), kRed));
    // Two thirds of the output lies near column 107 and at row 80. The samples keep at least five
    // pixels away from it on either side, clear of the blur from scaling.
    EXPECT_TRUE(near(pixel(5, 112, 40), kBlue));
    EXPECT_TRUE(near(pixel(5, 40, 74), kRed));
    EXPECT_TRUE(near(pixel(5, 40, 86), kGreen));

    // A crop narrower than the output's shape is fitted between black bars.
    auto tall = clipOf(1000);
    // The strip keeps its size and slides from x 0 to x 160, from red over green to blue over
    // white.
    tall->flatReframe =
        FlatClipReframeSettings{true, {keyframeAt(0, {0.0, 0.0, 0.25, 1.0}), keyframeAt(1000, {0.5, 0.0, 0.25, 1.0})}};
    const auto strip = buildFlatReframeFilter(*asset, *tall, 10, hostile + "/tall.cmd", 120, 160);
    ASSERT_TRUE(strip);
    const std::string stripChain =
        buildBaseVideoChain(asset.get(), buildFramingFilter(strip, *asset, *tall, "", 120, 160), tall.get(), {}, "");
    const QByteArray stripFrames =
        runGraph(kQuadrants, stripChain.substr(0, stripChain.size() - 1), folder.file("tall.rgb"), 11, "rgb24");
    ASSERT_EQ(stripFrames.size(), 11 * kFrame);
    // An 80 x 240 strip becomes 40 x 120, centred: columns 60..99.
    EXPECT_TRUE(near(rgbAt(stripFrames, 0, 30, 60), kBlack));
    EXPECT_TRUE(near(rgbAt(stripFrames, 0, 80, 30), kRed));
    EXPECT_TRUE(near(rgbAt(stripFrames, 0, 80, 90), kGreen));
    // By frame 10 the content has changed while the bars have stayed in place, so the movement
    // affects only the crop.
    EXPECT_TRUE(near(rgbAt(stripFrames, 10, 80, 30), kBlue));
    EXPECT_TRUE(near(rgbAt(stripFrames, 10, 130, 60), kBlack));

    // The static crop and fit framings run too, with a rotation prefix.
    for (const ClipFraming& framing :
         {ClipFraming{ClipFrameMode::fit, {}}, ClipFraming{ClipFrameMode::crop, {0.1, 0.2, 0.5, 0.5}}}) {
        auto still = clipOf(1000);
        still->framing = framing;
        const std::string chain =
            buildBaseVideoChain(asset.get(), buildFramingFilter(std::nullopt, *asset, *still, "", 120, 160),
                                still.get(), {}, "transpose=1,");
        // Gray output has one byte a pixel, so two frames of 160 x 120 make 38,400 bytes. Only the
        // size is checked, not the picture.
        EXPECT_EQ(
            runGraph("smptebars=size=320x240:rate=10", chain.substr(0, chain.size() - 1), folder.file("s.gray"), 2)
                .size(),
            2 * 160 * 120);
    }
}

TEST(FilterBuilders, TheRealFfmpegRendersAStaticEquirectangularView) {
    TempFolder folder;
    auto asset = assetOf(512, 256);
    asset->spherical = equirectangular();
    const auto clip = clipOf(1000);
    const std::string view = buildInsta360ExportFilter(*asset, {}, *clip, 10, folder.file("v360.cmd"), 120, 160);
    // The view is a prefix for buildFramingFilter and has to bring its own comma, or it would run
    // into the scale that follows.
    ASSERT_TRUE(view.ends_with(",")) << view;
    // A view that doesn't move needs no timed commands, so the path passed in stays unused.
    EXPECT_FALSE(QFile::exists(folder.file("v360.cmd")));
    const std::string chain = buildBaseVideoChain(
        asset.get(), buildFramingFilter(std::nullopt, *asset, *clip, view, 120, 160), clip.get(), {}, "");
    // This proves that ffmpeg accepts the projection and delivers two whole frames at the output
    // size; the pixels are not compared.
    EXPECT_EQ(
        runGraph("testsrc2=size=512x256:rate=10", chain.substr(0, chain.size() - 1), folder.file("v.gray"), 2).size(),
        2 * 160 * 120);
}

/*
 * Checks how a list of command-line arguments picks one of four launch modes and fills that mode's
 * options. Most option tests go through launchAs, so each also proves that its source option
 * selected the expected mode; the mode table and the last test call the parsers directly. The
 * source options rank native export, composition, native preview, with the studio as the fallback.
 * A value that cannot be used is expected to leave the field's default standing, and the tests
 * share no state, so their order is free.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "core/path_join.h"
#include "main/model/command_line_options.h"
#include "main/model/diagnostic_harness_options.h"

using namespace orvelle;
using namespace std::chrono_literals;

namespace {

// Options must be one alternative of LaunchMode and default-constructible. The mode check is
// non-fatal, so on a wrong mode the test goes on with default options instead of std::get
// throwing; later mismatches in that test then follow from the first failure.
template <typename Options>
Options launchAs(const QStringList& arguments) {
    const LaunchMode mode = chooseLaunchMode(arguments);
    // Joined with a bar because an argument may itself hold spaces, so the message still shows
    // where each one ends.
    EXPECT_TRUE(std::holds_alternative<Options>(mode)) << arguments.join(QLatin1Char('|')).toStdString();
    return std::holds_alternative<Options>(mode) ? std::get<Options>(mode) : Options{};
}

}  // namespace

TEST(LaunchMode, FirstMatchingSourceOptionChoosesTheMode) {
    struct Case {
        QStringList arguments;
        std::size_t mode;  // index in LaunchMode: studio, native export, composition, native preview
    };
    // The rank of the option decides, not its place on the line: composition before export still
    // gives 1. A source without a usable value is passed over, so "--composition-smoke=," holds no
    // path and the preview behind it gives 3.
    const Case cases[] = {
        {{}, 0},
        {{"--native-export-smoke="}, 0},
        {{"--native-export-smoke=   "}, 0},
        {{"--composition-smoke= , ,  ,"}, 0},
        {{"--native-preview-smoke= "}, 0},
        {{"--native-export-smoke=a.insv", "--composition-smoke=b.mp4"}, 1},
        {{"--composition-smoke=b.mp4", "--native-export-smoke=a.insv"}, 1},
        {{"--composition-smoke=b.mp4", "--native-preview-smoke=c.mp4"}, 2},
        {{"--composition-smoke=,", "--native-preview-smoke=c.mp4"}, 3},
        // The first such argument decides, even when its value is empty.
        {{"--native-export-smoke=", "--native-export-smoke=a.insv"}, 0},
        {{"--native-export-smoke=", "--native-export-smoke=a.insv", "--native-preview-smoke=c.mp4"}, 3},
        // A flag word alone selects nothing.
        {{"--native-export-smoke-equirect", "--composition-smoke-blend"}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseLaunchMode(c.arguments).index(), c.mode) << c.arguments.join(QLatin1Char('|')).toStdString();
    }
}

TEST(NativeExportSmokeOptions, DefaultsWithOnlyTheSource) {
    const auto options = launchAs<NativeExportSmokeOptions>({"--native-export-smoke=  /media/clip one.insv  "});
    NativeExportSmokeOptions expected;
    expected.sourcePath = "/media/clip one.insv";
    expected.outputPath = joinPath(QDir::tempPath(), "orvelle-native-export-smoke.mp4");
    EXPECT_EQ(options, expected);
    // The expected object above takes its values from the same defaults, so it would follow a
    // changed default unnoticed; these literals pin the values themselves.
    EXPECT_EQ(options.duration, 1500ms);
    EXPECT_EQ(options.pitchDeg, -5.0);
    EXPECT_EQ(options.sourceKind, NativeSphericalPreviewSourceKind::originalInsv);
}

// One argument may carry several options separated by spaces. Repeats of an option are tried from
// left to right until a value is acceptable, unlike the source option, whose first occurrence is
// final.
TEST(NativeExportSmokeOptions, WordValuesTakeTheFirstValidOne) {
    const auto options = launchAs<NativeExportSmokeOptions>({
        "--native-export-smoke=a.insv",
        "--native-export-smoke-output=",
        "--native-export-smoke-output= /out/first.mp4 ",
        "--native-export-smoke-output=/out/second.mp4",
        "--native-export-smoke-fps=0 --native-export-smoke-fps=24 --native-export-smoke-fps=60",
        "--native-export-smoke-width=abc --native-export-smoke-width=1280.5 --native-export-smoke-width=1280",
        "--native-export-smoke-height=99999999999",
        "--native-export-smoke-duration-ms=-10",
        "--native-export-smoke-source-in-ms=-1 --native-export-smoke-source-in-ms=250.5",
        "--native-export-smoke-fov=nan --native-export-smoke-fov=inf --native-export-smoke-fov=110",
        "--native-export-smoke-yaw=-45.5",
        "--native-export-smoke-pitch=x --native-export-smoke-pitch=-12",
        "--native-export-smoke-equirect --native-export-smoke-gopro-max",
    });
    // The empty first value is skipped, the second is trimmed and taken, and the third no longer
    // counts.
    EXPECT_EQ(options.outputPath, "/out/first.mp4");
    EXPECT_EQ(options.fps, 24);
    EXPECT_EQ(options.width, 1280);
    // 99999999999 does not fit an int, yet it counts as valid and ends at the limit instead of
    // giving the default.
    EXPECT_EQ(options.height, std::numeric_limits<int>::max());  // integer conversions saturate
    // The only value given is negative, so the default stays.
    EXPECT_EQ(options.duration, 1500ms);
    EXPECT_EQ(options.sourceInMs, 250.5);
    // "nan" and "inf" are refused as not finite, and the search goes on to 110.
    EXPECT_EQ(options.fovDeg, 110.0);
    // Angles either side of forward are accepted with their sign.
    EXPECT_EQ(options.yawDeg, -45.5);
    EXPECT_EQ(options.pitchDeg, -12.0);
    // Both flags are present and equirect is written first, so this shows that the GoPro flag
    // outranks it.
    EXPECT_EQ(options.sourceKind, NativeSphericalPreviewSourceKind::goproMaxRaw);

    // The equirect flag on its own does take effect, so the result above comes from precedence.
    const auto equirect =
        launchAs<NativeExportSmokeOptions>({"--native-export-smoke=a", "--native-export-smoke-equirect"});
    EXPECT_EQ(equirect.sourceKind, NativeSphericalPreviewSourceKind::stitchedEquirectangular);
}

// Here an option has to be an argument of its own, and sources form a comma-separated list whose
// items are trimmed and dropped when empty.
TEST(CompositionSmokeOptions, SourceListAndWholeArgumentOptions) {
    const auto options = launchAs<CompositionSmokeOptions>({
        "--composition-smoke= first clip.mp4 ,, second.mp4 ,", "--composition-smoke=ignored.mp4",
        "--composition-smoke-seconds= 2.5 ", "--composition-smoke-seconds=9", "--composition-smoke-repeats=3",
        "--composition-smoke-transition=dipToWhite", "--composition-smoke-stack",
        "--composition-smoke-dump= /tmp/dump ", "--composition-smoke-seek-stress=-2",
        "--composition-smoke-blend --other",  // not a whole argument
    });
    EXPECT_EQ(options.sourcePaths, QStringList({"first clip.mp4", "second.mp4"}));
    EXPECT_EQ(options.seconds, 2.5);
    EXPECT_EQ(options.repeats, 3);
    EXPECT_EQ(options.transition, CompositionTransitionKind::dipToWhite);
    EXPECT_TRUE(options.stack);
    EXPECT_FALSE(options.blend);
    EXPECT_EQ(options.dumpPath, QString("/tmp/dump"));
    EXPECT_EQ(options.seekStress, -2);  // no range check
}

TEST(CompositionSmokeOptions, DefaultsAndUnreadableValues) {
    EXPECT_EQ(launchAs<CompositionSmokeOptions>({"--composition-smoke=a.mp4"}),
              (CompositionSmokeOptions{.sourcePaths = {"a.mp4"}}));

    const auto options = launchAs<CompositionSmokeOptions>({
        "--composition-smoke=a.mp4",
        "--composition-smoke-seconds=soon",
        "--composition-smoke-repeats=2.5",
        "--composition-smoke-transition=Wipe",
        "--composition-smoke-dump=   ",
        "--composition-smoke-seek-stress=",
        "--composition-smoke-blend",
    });
    EXPECT_EQ(options.seconds, 8.0);
    // A fraction is refused for a count, not cut down to 2.
    EXPECT_EQ(options.repeats, 1);
    EXPECT_EQ(options.transition, CompositionTransitionKind::crossDissolve);  // names match exactly
    // A path of spaces only counts as not given, so the optional stays empty instead of holding an
    // empty string.
    EXPECT_EQ(options.dumpPath, std::nullopt);
    EXPECT_EQ(options.seekStress, 0);
    EXPECT_TRUE(options.blend);
}

TEST(CompositionSmokeOptions, ClipLengthsOutsideTheSaneRangeTakeTheDefault) {
    const struct {
        const char* text;
        double seconds;
    } cases[] = {{"0.1", 0.1},  {"3600", 3600.0}, {"4", 4.0},   {"0", 8.0},   {"-3", 8.0},
                 {"0.09", 8.0}, {"3600.5", 8.0},  {"inf", 8.0}, {"nan", 8.0}, {"1e308", 8.0}};
    for (const auto& c : cases) {
        const auto options = launchAs<CompositionSmokeOptions>(
            {"--composition-smoke=a.mp4", QStringLiteral("--composition-smoke-seconds=%1").arg(c.text)});
        EXPECT_EQ(options.seconds, c.seconds) << c.text;
    }
}

// The last row is the smallest int, so the lower check has to hold at the very edge of the type.
TEST(CompositionSmokeOptions, RepeatsBelowOneTakeTheDefault) {
    const struct {
        const char* text;
        int repeats;
    } cases[] = {{"1", 1}, {"4", 4}, {"0", 1}, {"-1", 1}, {"-2147483648", 1}};
    for (const auto& c : cases) {
        const auto options = launchAs<CompositionSmokeOptions>(
            {"--composition-smoke=a.mp4", QStringLiteral("--composition-smoke-repeats=%1").arg(c.text)});
        EXPECT_EQ(options.repeats, c.repeats) << c.text;
    }
}

TEST(NativePreviewSmokeOptions, DefaultsWithOnlyThePrimarySource) {
    const auto options = launchAs<NativePreviewSmokeOptions>({"--native-preview-smoke=clip.mp4"});
    EXPECT_EQ(options, NativePreviewSmokeOptions{.primaryPath = "clip.mp4"});
    EXPECT_EQ(options.pauseHold, 900ms);
    EXPECT_EQ(options.switchInterval, 350ms);
    EXPECT_EQ(options.hold, 2000ms);
    EXPECT_EQ(options.primaryMs, 1000.0);
}

TEST(NativePreviewSmokeOptions, FlagInsideThePrimaryArgumentAndWordValues) {
    const auto options = launchAs<NativePreviewSmokeOptions>({
        "--native-preview-smoke= /media/my clip.insv  --native-preview-smoke-gpu-surface ",
        "--native-preview-smoke-second= /media/second.mp4 ",
        "--native-preview-smoke-insta360 --native-preview-smoke-equirect",
        "--native-preview-smoke-second-insta360",
        "--native-preview-smoke-play-ms=-5 --native-preview-smoke-play-ms=4000",
        "--native-preview-smoke-pause-after-ms=1200 --native-preview-smoke-pause-hold-ms=0",
        "--native-preview-smoke-switch-count=6 --native-preview-smoke-switch-interval-ms=200",
        "--native-preview-smoke-primary-ms=0 --native-preview-smoke-second-ms=-1",
        "--native-preview-smoke-primary-source-out-ms=5000.25 --native-preview-smoke-hold-ms=10",
        "--native-preview-smoke-animate-viewport",
    });
    // The space inside the path survives, while the flag behind it is cut off and still read as a
    // flag.
    EXPECT_EQ(options.primaryPath, "/media/my clip.insv");
    EXPECT_TRUE(options.gpuSurface);
    EXPECT_EQ(options.secondPath, QString("/media/second.mp4"));
    EXPECT_EQ(options.primaryMode, NativePreviewSmokeMode::equirect);  // equirect is looked for first
    EXPECT_EQ(options.secondMode, NativePreviewSmokeMode::insta360);
    EXPECT_EQ(options.playDuration, 4000ms);
    EXPECT_EQ(options.pauseAfter, 1200ms);
    // Zero is refused for this hold time, so the default stays, whereas the zero start position
    // below is accepted.
    EXPECT_EQ(options.pauseHold, 900ms);
    EXPECT_EQ(options.switchCount, 6);
    EXPECT_EQ(options.switchInterval, 200ms);
    EXPECT_EQ(options.primaryMs, 0.0);
    // A negative position is refused and leaves the default of 1000.
    EXPECT_EQ(options.secondMs, 1000.0);
    EXPECT_EQ(options.primarySourceOutMs, 5000.25);
    EXPECT_EQ(options.secondSourceOutMs, 0.0);
    EXPECT_EQ(options.hold, 10ms);
    EXPECT_TRUE(options.animateViewport);
}

TEST(NativePreviewSmokeOptions, ModeWordsAreFoundInAnyArgument) {
    const CommandLineOptions options({"--native-preview-smoke=a.mp4 --native-preview-smoke-second-equirect", "b"});
    // The word for the second source must not be taken for the primary's, which stays flat.
    EXPECT_EQ(parsePrimarySmokeMode(options), NativePreviewSmokeMode::flat);
    EXPECT_EQ(parseSecondSmokeMode(options), NativePreviewSmokeMode::equirect);
    // Only a trailing GPU-surface flag is cut from the path; any other word stays part of it.
    EXPECT_EQ(readNativePreviewSmokeOptions(options)->primaryPath, "a.mp4 --native-preview-smoke-second-equirect");
}

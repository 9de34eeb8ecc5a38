/*
 * Checks the texts and samples that carry a reframed clip into an export. From the clip's settings
 * come the text of FFmpeg's v360 filter, the output projection that suits the widest view, and a
 * sendcmd script that moves the view while the filter runs. The script is tested by splitting it
 * back into commands and comparing these, or their times, with the expected ones. The other route
 * gives one viewport for each output frame and has to know first whether the keyframe times count
 * from the clip's start or from the source's. On both routes the views are normalised before use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "insta360/model/reframe_export.h"
#include "timeline/model/viewport_evaluation.h"

using namespace orvelle;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Angles are stored as given, also outside their usual ranges, so that the tests can watch the
// code normalise them.
SphericalViewport view(double yawDeg, double pitchDeg = 0.0, double rollDeg = 0.0, double fovDeg = 90.0) {
    SphericalViewport viewport;
    viewport.yawDeg = yawDeg;
    viewport.pitchDeg = pitchDeg;
    viewport.rollDeg = rollDeg;
    viewport.fovDeg = fovDeg;
    return viewport;
}

ReframeKeyframe::Ptr keyframe(double timeMs, const SphericalViewport& viewport, std::string interpolation = "smooth",
                              bool lockAfter = false) {
    return std::make_shared<const ReframeKeyframe>(
        ReframeKeyframe{timeMs, viewport, std::move(interpolation), lockAfter});
}

// Leaves the enabled flag at its default; tests of disabled settings clear it on their own copy.
Insta360ClipSettings settingsWith(std::vector<ReframeKeyframe::Ptr> keyframes, double defaultFov = 90.0) {
    Insta360ClipSettings settings;
    settings.defaultViewport = view(0, 0, 0, defaultFov);
    settings.keyframes = makeSharedList(std::move(keyframes));
    return settings;
}

// Keeps empty parts: an empty text gives one empty part, and a separator at the end gives an empty
// last part. On the final piece end is npos, and substr cuts the oversized count down to what is
// left.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// The script's commands as "time option value" lines, without the instance name.
std::vector<std::string> commands(const std::string& script) {
    std::vector<std::string> result;
    for (const auto& command : split(script, ';')) {
        const auto words = split(command, ' ');
        // Also proves that the script has no separator after its last command, because that would
        // add an empty command of a single word.
        EXPECT_EQ(words.size(), 4u) << command;
        EXPECT_EQ(words[1], "v360@reframe") << command;
        result.push_back(words[0] + " " + words[2] + " " + words[3]);
    }
    return result;
}

// Merges neighbouring commands with the same time, which relies on the script being in time order.
// An instant at which nothing changes writes no command and so is not counted.
std::vector<std::string> instants(const std::string& script) {
    std::vector<std::string> times;
    for (const auto& command : commands(script)) {
        const std::string time = split(command, ' ')[0];
        if (times.empty() || times.back() != time) {
            times.push_back(time);
        }
    }
    return times;
}

// Without keyframes the clip gets no 360 settings at all, rather than settings with an empty list.
VideoClip clipWith(double sourceInMs, double sourceOutMs, std::vector<ReframeKeyframe::Ptr> keyframes) {
    VideoClip clip;
    clip.clipId = "clip-1";
    clip.sourceInMs = sourceInMs;
    clip.sourceOutMs = sourceOutMs;
    if (!keyframes.empty()) {
        clip.insta360 = std::make_shared<const Insta360ClipSettings>(settingsWith(std::move(keyframes)));
    }
    return clip;
}

}  // namespace

TEST(ReframeExport, FilterText) {
    struct Case {
        const char* name;
        SphericalViewport viewport;
        V360ReframeFilterOptions options;
        const char* text;
    };
    // Yaw 200 is written as 200 - 360 = -160. The vertical field of view follows from the
    // horizontal one and the picture's ratio: 2 x atan(tan(50) x 1080 / 1920) = 67.67 degrees. A
    // lens field of view is added twice, as ih_fov and iv_fov. Width and height are printed just
    // as given, even 0 or -4; only the ratio falls back to 1, which makes both fields of view
    // equal.
    const Case cases[] = {
        {"wrapped yaw, v_fov of the unrounded field of view",
         view(200, 10, 0, 100),
         {.inputProjection = "equirect", .outputProjection = "flat", .width = 1920, .height = 1080},
         "v360@reframe=input=equirect:output=flat:yaw=-160.00:pitch=10.00:roll=0.00:h_fov=100.00:v_fov=67.67:"
         "w=1920:h=1080:interp=lanczos"},
        {"lens field of view",
         view(200, 10, 0, 100),
         {.inputProjection = "dfisheye", .outputProjection = "sg", .width = 1920, .height = 1080, .inputFovDeg = 190.0},
         "v360@reframe=input=dfisheye:output=sg:yaw=-160.00:pitch=10.00:roll=0.00:h_fov=100.00:v_fov=67.67:"
         "w=1920:h=1080:interp=lanczos:ih_fov=190.00:iv_fov=190.00"},
        {"normalised: pitch and field of view clamped, roll wrapped",
         view(0, 120, 270, 10),
         {.inputProjection = "equirect", .outputProjection = "flat", .width = 100, .height = 100},
         "v360@reframe=input=equirect:output=flat:yaw=0.00:pitch=90.00:roll=-90.00:h_fov=20.00:v_fov=20.00:"
         "w=100:h=100:interp=lanczos"},
        {"height below 1 takes the ratio 1",
         view(0),
         {.inputProjection = "equirect", .outputProjection = "flat", .width = 1920, .height = 0},
         "v360@reframe=input=equirect:output=flat:yaw=0.00:pitch=0.00:roll=0.00:h_fov=90.00:v_fov=90.00:"
         "w=1920:h=0:interp=lanczos"},
        {"a ratio not above 0 counts as 1",
         view(0),
         {.inputProjection = "equirect", .outputProjection = "flat", .width = -4, .height = 1080},
         "v360@reframe=input=equirect:output=flat:yaw=0.00:pitch=0.00:roll=0.00:h_fov=90.00:v_fov=90.00:"
         "w=-4:h=1080:interp=lanczos"},
        {"values that are not numbers fall back to 0 and 90",
         view(kNan, std::numeric_limits<double>::infinity(), kNan, kNan),
         {.inputProjection = "equirect", .outputProjection = "flat", .width = 1000, .height = 1000},
         "v360@reframe=input=equirect:output=flat:yaw=0.00:pitch=0.00:roll=0.00:h_fov=90.00:v_fov=90.00:"
         "w=1000:h=1000:interp=lanczos"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buildV360ReframeFilter(c.viewport, c.options), c.text) << c.name;
    }
}

TEST(ReframeExport, OutputProjectionFollowsTheWidestViewInTheWindow) {
    struct Case {
        const char* name;
        double defaultFov;
        double keyframeFov;
        double keyframeMs;
        bool enabled;
        const char* projection;
    };
    // The window is 0..1000 ms and includes its end. The limit is 125 degrees, itself included.
    // The default view counts even when the only keyframe lies outside the window, and a keyframe
    // at 1500 doesn't count at all. A field of view of 400 is brought down to 170 and so is still
    // wide. Disabled settings give "flat" however wide their views are.
    const Case cases[] = {
        {"keyframe of 130 inside", 90, 130, 500, true, "sg"},
        {"keyframe of 130 outside", 90, 130, 1500, true, "flat"},
        {"keyframe at the window's end", 90, 130, 1000, true, "sg"},
        {"125 exactly", 90, 125, 500, true, "sg"},
        {"just below", 90, 124.99, 500, true, "flat"},
        {"wide default view", 140, 90, 1500, true, "sg"},
        {"normalised above 170", 90, 400, 500, true, "sg"},
        {"disabled", 140, 130, 500, false, "flat"},
    };
    for (const auto& c : cases) {
        auto settings = settingsWith({keyframe(c.keyframeMs, view(0, 0, 0, c.keyframeFov))}, c.defaultFov);
        settings.enabled = c.enabled;
        EXPECT_EQ(reframeOutputProjection(settings, 0, 1000), c.projection) << c.name;
    }
}

TEST(ReframeExport, NoScriptWithoutAnimation) {
    // Would give a script with a usable duration and frame rate, so the rows built on it fail for
    // the one value they spoil.
    const auto moving = settingsWith({keyframe(0, view(0)), keyframe(1000, view(40))});
    auto disabled = moving;
    disabled.enabled = false;
    struct Case {
        const char* name;
        Insta360ClipSettings settings;
        double durationMs;
        double fps;
    };
    // A script needs two views that differ and at least two instants. The small differences are
    // 0.005 in yaw, 0.01 in pitch and 0.005 in field of view, none above the limit of 0.01. Yaw
    // 190 wraps to -170 and equals the first view. At 25 fps a frame lasts 40 ms, so a clip of 30
    // ms has the instant 0 and no other.
    const Case cases[] = {
        {"same viewport twice", settingsWith({keyframe(0, view(30, 5)), keyframe(1000, view(30, 5))}), 2000, 25},
        {"differences of 0.01 or less",
         settingsWith({keyframe(0, view(30, 5, 0, 90)), keyframe(1000, view(30.005, 5.01, 0, 89.995))}), 2000, 25},
        {"same view written a turn apart", settingsWith({keyframe(0, view(-170)), keyframe(1000, view(190))}), 2000,
         25},
        {"one keyframe", settingsWith({keyframe(0, view(0))}), 2000, 25},
        {"disabled", disabled, 2000, 25},
        {"fps 0", moving, 2000, 0},
        {"fps not a number", moving, 2000, kNan},
        {"duration 0", moving, 0, 25},
        {"duration not a number", moving, kNan, 25},
        {"infinite duration", moving, std::numeric_limits<double>::infinity(), 25},
        {"a single instant", moving, 30, 25},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(buildV360ReframeSendCmd(c.settings, c.durationMs, 0, c.fps, 16.0 / 9.0).has_value()) << c.name;
    }
}

TEST(ReframeExport, ScriptSamplesOneInstantPerFrame) {
    // Instants lie at 0 and after each whole frame that fits, the clip's end included: 2000 / 40 =
    // 50 frames give 51 instants at 25 fps.
    struct Case {
        double fps;
        double durationMs;
        std::size_t instants;
        const char* last;
    };
    // 2000 / (1000 / 30) falls just below 60 in double precision; the last instant, 1966.67 ms, is
    // written with its milliseconds cut down, so FFmpeg's frame at that time already has it.
    const Case cases[] = {{25, 2000, 51, "2.000"}, {30, 2000, 60, "1.966"}};
    // A steady turn moves the rotation at every instant.
    const auto settings = settingsWith({keyframe(0, view(0)), keyframe(2000, view(100), "linear")});
    // The steady turn comes from "linear" on the second keyframe, as a keyframe's interpolation
    // shapes the stretch that leads to it.
    for (const auto& c : cases) {
        const auto script = buildV360ReframeSendCmd(settings, c.durationMs, 0, c.fps, 16.0 / 9.0);
        ASSERT_TRUE(script.has_value());
        const auto times = instants(*script);
        EXPECT_EQ(times.size(), c.instants) << c.fps;
        EXPECT_EQ(times.front(), "0.000");
        EXPECT_EQ(times.back(), c.last);
    }

    // An hour at 60 fps is the most it samples: two hours spread 216,000 instants over the clip,
    // so a change 30 ms before the end appears only at the end.
    const double twoHoursMs = 7'200'000;
    // The lock holds yaw 0 until 7,199,970 ms, where the view jumps to 50. With instants about
    // 33.3 ms apart, the last but one lies near 7,199,967 ms, just before the jump, so only the
    // instant at the end can show it. Steps of a 60 fps frame would have shown it 16.7 ms before
    // the end.
    const auto lateChange =
        settingsWith({keyframe(0, view(0), "smooth", true), keyframe(twoHoursMs - 30, view(50), "linear")});
    const auto capped = buildV360ReframeSendCmd(lateChange, twoHoursMs, 0, 60, 16.0 / 9.0);
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(instants(*capped).back(), "7200.000");
    // The second hour alone stays within the cap and is sampled at every frame. The jump comes
    // 3,599,970 ms into it, so the instant at 3,599,983 ms is the first to have it, and no command
    // follows because the view then rests.
    const auto hour = buildV360ReframeSendCmd(lateChange, twoHoursMs / 2, twoHoursMs / 2, 60, 16.0 / 9.0);
    ASSERT_TRUE(hour.has_value());
    EXPECT_EQ(instants(*hour).back(), "3599.983");
}

TEST(ReframeExport, ScriptCommands) {
    struct Case {
        const char* name;
        std::vector<ReframeKeyframe::Ptr> keyframes;
        double durationMs;
        double startMs;
        std::vector<std::string> expected;
    };
    // A rotation command turns the view further from where it stands, so the old turn is taken
    // back before the new one is applied; taking it back in reverse order matters because
    // rotations don't commute. Fields of view are simply set anew. After the first instant a turn
    // by 0 is left out, as is an undo of 0: going from pitch 90 to 0 sends just -90. The locks
    // make each view jump at one instant; in the clip starting at 5000 the jump at 500 ms falls
    // between frames at 480 and 520, hence 0.520. At 16:9 a field of view of 90 gives 2 x atan(9 /
    // 16) = 58.716.
    const Case cases[] = {
        {"first instant sets all five, also at 0; a held turn undoes the old one",
         {keyframe(0, view(30), "smooth", true), keyframe(1000, view(60))},
         1000,
         0,
         {"0.000 yaw 30.000", "0.000 pitch 0.000", "0.000 roll 0.000", "0.000 h_fov 90.000", "0.000 v_fov 58.716",
          "1.000 yaw -30.000", "1.000 yaw 60.000"}},
        {"undo in roll, pitch, yaw order, then yaw, pitch, roll; fields of view clamped",
         {keyframe(0, view(10, -5, 3, 10), "smooth", true), keyframe(1000, view(-100, 20, 5, 175))},
         1000,
         0,
         {"0.000 yaw 10.000", "0.000 pitch -5.000", "0.000 roll 3.000", "0.000 h_fov 20.000", "0.000 v_fov 11.329",
          "1.000 roll -3.000", "1.000 pitch 5.000", "1.000 yaw -10.000", "1.000 yaw -100.000", "1.000 pitch 20.000",
          "1.000 roll 5.000", "1.000 h_fov 170.000", "1.000 v_fov 162.319"}},
        {"a pitch beyond 90 is undone by what was applied",
         {keyframe(0, view(0, 120), "smooth", true), keyframe(1000, view(0, 0))},
         1000,
         0,
         {"0.000 yaw 0.000", "0.000 pitch 90.000", "0.000 roll 0.000", "0.000 h_fov 90.000", "0.000 v_fov 58.716",
          "1.000 pitch -90.000"}},
        {"times count from the clip's start",
         {keyframe(5000, view(10), "smooth", true), keyframe(5500, view(20))},
         1000,
         5000,
         {"0.000 yaw 10.000", "0.000 pitch 0.000", "0.000 roll 0.000", "0.000 h_fov 90.000", "0.000 v_fov 58.716",
          "0.520 yaw -10.000", "0.520 yaw 20.000"}},
        {"views that are not numbers are sent as 0 and 90",
         {keyframe(0, view(kNan, 0, 0, kNan), "smooth", true), keyframe(1000, view(40, 0, 0, 90))},
         1000,
         0,
         {"0.000 yaw 0.000", "0.000 pitch 0.000", "0.000 roll 0.000", "0.000 h_fov 90.000", "0.000 v_fov 58.716",
          "1.000 yaw 40.000"}},
    };
    for (const auto& c : cases) {
        // The frame rate of 25 puts an instant on exactly 1000 ms, so the second keyframe at the
        // clip's end is still written.
        const auto script = buildV360ReframeSendCmd(settingsWith(c.keyframes), c.durationMs, c.startMs, 25, 16.0 / 9.0);
        ASSERT_TRUE(script.has_value()) << c.name;
        EXPECT_EQ(commands(*script), c.expected) << c.name;
    }
}

TEST(ReframeExport, ScriptTurnsOnPastTheSeam) {
    // Each later instant first undoes the yaw it applied before, then applies the new one; across
    // +-180 the applied yaw is wrapped and the undo still negates it.
    const auto settings = settingsWith({keyframe(0, view(170)), keyframe(1000, view(-170), "linear")});
    const auto script = buildV360ReframeSendCmd(settings, 1000, 0, 25, 16.0 / 9.0);
    ASSERT_TRUE(script.has_value());
    // Sorts the times as text, which here is also their order in time, since they all have one
    // digit before the point and three after it.
    std::map<std::string, std::vector<double>> yawsAt;
    for (const auto& command : commands(*script)) {
        const auto words = split(command, ' ');
        if (words[1] == "yaw") {
            // Keeps the order of the script, so with two yaws at one time the first is the undo
            // and the second the new turn.
            yawsAt[words[0]].push_back(std::stod(words[2]));
        }
    }
    // 1000 ms in steps of 40 ms give 25 frames and the end, and the yaw moves at each of these 26
    // instants.
    ASSERT_EQ(yawsAt.size(), 26u);
    std::vector<double> applied;
    for (const auto& [time, yaws] : yawsAt) {
        // Nothing has been applied before the first instant, so it has a new yaw and no undo.
        if (applied.empty()) {
            ASSERT_EQ(yaws.size(), 1u);
        } else {
            ASSERT_EQ(yaws.size(), 2u) << time;
            // The undo has to negate the wrapped value that was sent. After -179.6 it is 179.6;
            // negating an unwrapped 180.4 would name another number for the same turn.
            EXPECT_NEAR(yaws[0], -applied.back(), 1e-9) << time;
        }
        applied.push_back(yaws.back());
    }
    EXPECT_EQ(applied.front(), 170.0);
    // The turn takes the short way, 20 degrees in 25 steps of 0.8. Step 12 reaches 170 + 9.6 =
    // 179.6, and step 13 would be 180.4, which wraps to -179.6.
    EXPECT_NEAR(applied[12], 179.6, 1e-9);
    EXPECT_NEAR(applied[13], -179.6, 1e-9);
    EXPECT_EQ(applied.back(), -170.0);
}

TEST(ReframeExport, ClipRelativeKeyframes) {
    struct Case {
        double sourceInMs;
        double firstKeyframeMs;
        bool relative;
    };
    // Keyframes count as clip-relative when the earliest lies more than half a millisecond before
    // the source's in point: 4999 against 5000 does, while 4999.5 is exactly half a millisecond
    // away and doesn't. So a clip that starts at 0.5 or earlier can't be told apart by a keyframe
    // at 0. A time that is not a number never makes them relative.
    const Case cases[] = {
        {5000, 100, true}, {5000, 4999, true}, {5000, 4999.5, false}, {5000, 6000, false},
        {0.5, 0, false},   {0.6, 0, true},     {5000, kNan, false},
    };
    for (const auto& c : cases) {
        // Stored out of order: the earliest keyframe decides.
        const auto clip = clipWith(c.sourceInMs, c.sourceInMs + 10000,
                                   {keyframe(c.sourceInMs + 7000, view(0)), keyframe(c.firstKeyframeMs, view(0))});
        EXPECT_EQ(reframeKeyframesAreClipRelative(clip), c.relative) << c.sourceInMs << " / " << c.firstKeyframeMs;
    }
    // A clip without 360 settings has no keyframes to judge and gives false.
    EXPECT_FALSE(reframeKeyframesAreClipRelative(clipWith(5000, 6000, {})));
}

TEST(ReframeExport, OneViewportSamplePerOutputFrame) {
    // yaw = 20 + 0.1 x milliseconds into the keyframes' time base, so a sample's yaw tells its time.
    const auto steady = [](double originMs) {
        // Past the second keyframe the view stays at 120, which is why the clip of 2625 ms ends on
        // that yaw.
        return std::vector<ReframeKeyframe::Ptr>{keyframe(originMs, view(20)),
                                                 keyframe(originMs + 1000, view(120), "linear")};
    };
    struct Case {
        const char* name;
        VideoClip clip;
        int fps;
        std::size_t count;
        double lastYaw;
    };
    // At 30 fps the last of 30 samples is taken at 29 x 33.33 = 966.67 ms, so its yaw is 20 +
    // 96.67 = 116.67; at 25 fps it is taken at 960 ms, which gives 116. Clip-relative keyframes
    // have to be moved to the in point of 5000: read as source times they would all lie before the
    // clip, and each sample would show 120. A clip of 0 ms or a frame rate not above 0 still gives
    // one sample, at the clip's start.
    const Case cases[] = {
        {"1000 ms at 30 fps", clipWith(2000, 3000, steady(2000)), 30, 30, 116.6666666667},
        {"25 fps", clipWith(2000, 3000, steady(2000)), 25, 25, 116.0},
        // The native side writes ceil(24 x 2625 / 1000) = 63 frames; the samples count one more.
        {"24 fps over 2625 ms", clipWith(2000, 4625, steady(2000)), 24, 64, 120.0},
        {"clip-relative keyframes", clipWith(5000, 6000, steady(0)), 30, 30, 116.6666666667},
        {"0 ms", clipWith(2000, 2000, steady(2000)), 30, 1, 20.0},
        {"fps 0: the clip's start", clipWith(5000, 6000, steady(0)), 0, 1, 20.0},
        {"negative fps", clipWith(5000, 6000, steady(0)), -30, 1, 20.0},
        {"no 360 settings: the default view", clipWith(0, 100, {}), 30, 3, 0.0},
    };
    for (const auto& c : cases) {
        const auto samples = buildExportViewportSamples(c.clip, c.fps);
        // Must stop the test on a wrong count, since the first and last samples are read next.
        ASSERT_EQ(samples.size(), c.count) << c.name;
        // The tolerance is needed because the expected yaws are rounded to ten decimals.
        EXPECT_NEAR(samples.back().yawDeg, c.lastYaw, 1e-6) << c.name;
        EXPECT_EQ(samples.front().fovDeg, 90.0) << c.name;
    }

    // Samples are normalised.
    const auto wide = buildExportViewportSamples(clipWith(0, 100, {keyframe(0, view(270, 100, 0, 200))}), 30);
    // Yaw wraps, 270 - 360 = -90, whereas pitch and field of view are clamped, 100 to 90 and 200
    // to 170.
    EXPECT_EQ(wide[0].yawDeg, -90.0);
    EXPECT_EQ(wide[0].pitchDeg, 90.0);
    EXPECT_EQ(wide[0].fovDeg, 170.0);
}

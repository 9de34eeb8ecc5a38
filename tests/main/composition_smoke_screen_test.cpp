// The composition harness against the real compositor on llvmpipe: a clip the real ffmpeg made is
// probed, opened and played, its picture and status shown; a missing file is reported with the
// quoting hint and no session. The status panel's text from the stats map is one table.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QObject>
#include <QSlider>

#include <memory>
#include <string>

#include "channels/method_channel.h"
#include "channels/texture_registrar.h"
#include "channels/ui_thread_poster.h"
#include "compositor/composition_preview.h"
#include "compositor/program_composition_sessions.h"
#include "main/model/composition_smoke_status.h"
#include "main/view/composition_smoke_screen.h"
#include "media/audio_device.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/test_folders.h"
#include "support/test_paths.h"

using namespace orvelle;
using orvelle::testing::waitUntil;

namespace {

// A real compositor on a messenger and a texture registrar of its own, which the screens under
// test share. The compositor is declared last because it uses the members above it.
struct CompositionSmokeScreenTest : ::testing::Test {
    QObject uiContext;
    channels::UiThreadPoster poster{&uiContext};
    channels::ChannelMessenger messenger{poster};
    channels::TextureRegistrar registrar{poster};
    orvelle::testing::TempFolder folder;
    std::unique_ptr<runner::CompositionPreview> compositor;

    CompositionSmokeScreenTest() {
        runner::GpuCompositionSessionOptions sessions;
        // Both factories return null, so the sessions get neither an audio device nor a display's
        // vertical blank, and the tests do not depend on the machine having them.
        sessions.openAudioDevice = [] { return std::unique_ptr<runner::AudioDevice>(); };
        sessions.selectVBlank = [](const std::string&) { return std::unique_ptr<runner::VBlankSource>(); };
        runner::CompositionPreviewOptions options;
        options.sessions =
            std::make_unique<runner::ProgramCompositionSessions>([this] { return &registrar; }, std::move(sessions));
        options.log = [](std::string_view) {};
        compositor = std::make_unique<runner::CompositionPreview>(
            runner::WindowServiceContext{messenger, poster, [this] { return &registrar; }}, std::move(options));
    }
    // The shutdown runs in the destructor's body, while the messenger, the poster and the
    // registrar are still alive.
    ~CompositionSmokeScreenTest() override { compositor->shutDown(); }
};

}  // namespace

TEST_F(CompositionSmokeScreenTest, PlaysAProbedClipAndShowsItsStatus) {
    // Three seconds of material for the two seconds asked for below, so the segment does not reach
    // the end of the file.
    const std::string clip = orvelle::testing::makeFfmpegClip(
        folder, "bars.mp4",
        {"-f", "lavfi", "-i", "smptebars=size=320x240:rate=30:duration=3", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    CompositionSmokeOptions options;
    options.sourcePaths = {QString::fromStdString(clip)};
    options.seconds = 2.0;
    // The clip lies in this folder too; the name pattern used for the search below leaves it out.
    options.dumpPath = folder.path();
    // Being local to the test, the screen is destroyed before the fixture shuts the compositor
    // down.
    auto screen = std::make_unique<CompositionSmokeScreen>(options, messenger, registrar);
    screen->resize(1100, 800);
    screen->show();

    // Waits for either outcome, so that a failed open shows its error text in the next check
    // instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return screen->plan().has_value() || !screen->errorText().isEmpty(); }));
    ASSERT_EQ(screen->errorText(), QString());
    EXPECT_EQ(screen->plan()->segments.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return screen->statusText().startsWith(QStringLiteral("boundaries crossed: ")); }));
    EXPECT_TRUE(screen->positionText().endsWith(QStringLiteral("s / 2.00s"))) << screen->positionText().toStdString();
    // A frame named after the position is written every second.
    ASSERT_TRUE(waitUntil(
        [&] { return !QDir(folder.path()).entryList({QStringLiteral("frame_t*s.png")}, QDir::Files).isEmpty(); }));

    // The bars reach the screen: the picture's middle is not the black backing.
    QImage shot;
    // Grabs again until a picture has arrived. Black adds up to 0, so a sum above 120, an average
    // of 40 per channel, can only come from something brighter; the point lies halfway across and
    // a third of the way down.
    ASSERT_TRUE(waitUntil([&] {
        shot = screen->grab().toImage();
        const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 3);
        return middle.red() + middle.green() + middle.blue() > 120;
    }));
    // Kept for looking at; nothing is compared with it.
    shot.save(orvelle::testing::testOutputFolder(QStringLiteral("main/composition_smoke")) + QStringLiteral("/composition_smoke_screen.png"));
}

TEST_F(CompositionSmokeScreenTest, AMissingFileIsReportedWithTheQuotingHint) {
    CompositionSmokeOptions options;
    // A path in the temporary folder that no one creates, so it is missing on any machine.
    options.sourcePaths = {folder.file(QStringLiteral("gone.mp4"))};
    auto screen = std::make_unique<CompositionSmokeScreen>(options, messenger, registrar);
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return !screen->errorText().isEmpty(); }));
    EXPECT_EQ(screen->errorText(), QStringLiteral("Composition open failed: Missing/unreadable source file(s):\n") +
                                       options.sourcePaths[0] +
                                       QStringLiteral("\nCheck shell quoting: each path must arrive as one argument."));
    // The error comes before any plan is made, so a failed open leaves nothing to play.
    EXPECT_FALSE(screen->plan().has_value());
}

TEST(CompositionSmokeStatus, PanelTextFromTheStats) {
    using channels::EncodableList;
    using channels::EncodableMap;
    // The first row has no stats at all: a value that is not there shows as "-", a missing
    // interval counts as OK and a missing audio clock as silent. The others fix the edges:
    // 50.099999999999994 is still OK while 50.2 is over, and a NaN is reported as over rather than
    // slipping through. Intervals are rounded to one decimal, so 16.74 becomes 16.7, and counters
    // may be 32 or 64 bits wide.
    const struct {
        EncodableMap stats;
        const char* text;
    } cases[] = {
        {{},
         "boundaries crossed: -   max boundary interval: - ms (OK)   max steady interval: - ms   held ticks: -\n"
         "clock: host-time (silent)   audio underrun frames: -   active layers: []"},
        {{{"boundaryCrossings", int32_t{3}},
          {"maxBoundaryIntervalMs", 50.099999999999994},
          {"maxSteadyIntervalMs", 16.74},
          {"heldFrameTicks", int64_t{2}},
          {"audioClock", true},
          {"audioUnderrunFrames", int32_t{0}},
          {"activeLayerIds", EncodableList{"clip-0", "clip-1"}}},
         "boundaries crossed: 3   max boundary interval: 50.1 ms (OK)   max steady interval: 16.7 ms   held ticks: 2\n"
         "clock: audio-master   audio underrun frames: 0   active layers: [clip-0, clip-1]"},
        {{{"maxBoundaryIntervalMs", 50.2}, {"audioClock", false}},
         "boundaries crossed: -   max boundary interval: 50.2 ms (OVER 50ms)   max steady interval: - ms   held ticks: "
         "-\nclock: host-time (silent)   audio underrun frames: -   active layers: []"},
        {{{"maxBoundaryIntervalMs", std::nan("")}},
         "boundaries crossed: -   max boundary interval: nan ms (OVER 50ms)   max steady interval: - ms   held ticks: "
         "-\nclock: host-time (silent)   audio underrun frames: -   active layers: []"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compositionSmokeStatusText(c.stats).toStdString(), c.text);
    }
    // The lookup of a single value writes a missing entry as "null", unlike the "-" of the panel.
    EXPECT_EQ(compositionSmokeStatValue({{"renderedFrames", int32_t{42}}}, "renderedFrames"), "42");
    EXPECT_EQ(compositionSmokeStatValue({}, "renderedFrames"), "null");
}

TEST_F(CompositionSmokeScreenTest, TheSliderReachesTheEndOfAnHourLongTimeline) {
    const std::string clip = orvelle::testing::makeFfmpegClip(
        folder, "short.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    CompositionSmokeOptions options;
    options.sourcePaths = {QString::fromStdString(clip)};
    // An hour is 3600000000 us, while an int ends at 2147483647, so the slider needs a coarser
    // scale than one step per microsecond.
    options.seconds = 3600.0;  // past the slider's int range in microseconds
    auto screen = std::make_unique<CompositionSmokeScreen>(options, messenger, registrar);
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return screen->plan().has_value() || !screen->errorText().isEmpty(); }));
    ASSERT_EQ(screen->errorText(), QString());

    auto* slider = screen->findChild<QSlider*>(QStringLiteral("compositionSmokeSlider"));
    ASSERT_NE(slider, nullptr);
    // Qt emits `sliderMoved` only while the slider is held down, so it is pressed first, as in a
    // real drag.
    slider->setSliderDown(true);
    slider->setSliderPosition(slider->maximum());
    // Either text is accepted, since the scaling may land a fraction below the end. A position cut
    // off by an int overflow would be far away from both.
    EXPECT_TRUE(screen->positionText().startsWith(QStringLiteral("3599.99s / 3600.00s")) ||
                screen->positionText().startsWith(QStringLiteral("3600.00s / 3600.00s")))
        << screen->positionText().toStdString();
    slider->setSliderDown(false);
}

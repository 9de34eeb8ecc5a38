// The native preview and native export harness scripts against a scripted native side, on a clock
// and pauses the test moves by hand: what each script sends, prints and logs, and the exit code.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "main/model/native_export_smoke_script.h"
#include "main/model/harness_value_text.h"
#include "main/model/native_preview_smoke_script.h"
#include "main/view/native_preview_smoke_screen.h"
#include "channels/texture_registrar.h"
#include "support/event_loop.h"
#include "support/manual_delays.h"
#include "support/scripted_native_channel.h"
#include "support/test_folders.h"
#include "support/test_paths.h"

using namespace orvelle;
using orvelle::channels::EncodableList;
using orvelle::channels::EncodableMap;
using orvelle::channels::EncodableValue;
using orvelle::testing::ScriptedNativeChannel;
using orvelle::testing::waitUntil;

namespace {

constexpr const char* kNativeChannel = "orvelle/native_preview";

// The program around a harness script, recorded.
struct RecordedHarness {
    orvelle::testing::ManualDelays delays;
    int64_t clockUs = 0;
    std::vector<QString> printed;
    std::vector<QString> logged;
    bool mounted = true;
    std::optional<int> exitCode;

    HarnessHost host() {
        HarnessHost host;
        host.delay = delays.delay();
        host.clockUs = [this] { return clockUs; };
        host.print = [this](const QString& line) { printed.push_back(line); };
        host.log = [this](const QString& line) { logged.push_back(line); };
        host.mounted = [this] { return mounted; };
        host.endProcess = [this](int code) { exitCode = code; };
        return host;
    }
    // Fires the one pending pause of that length, once the script has reached it.
    void pass(int delayMs) {
        ASSERT_TRUE(waitUntil([&] { return delays.count(delayMs) > 0; })) << "no pause of " << delayMs << " ms";
        delays.fire(delayMs);
    }
};

struct NativePreviewHarnessTest : ::testing::Test {
    orvelle::testing::TestMessenger channels;
    ScriptedNativeChannel native{channels.messenger, kNativeChannel};
    RecordedHarness harness;

    NativePreviewHarnessTest() {
        native.reply("open", EncodableMap{{"textureId", int64_t{7}}});
        native.reply("openFlatVideo", EncodableMap{{"textureId", int64_t{9}}});
        native.reply("debugFrameStats", EncodableMap{{"decodedFrames", int64_t{12}}, {"lastMs", 1000.0}});
    }

    std::unique_ptr<NativePreviewSmokeScript> start(const NativePreviewSmokeOptions& options) {
        auto script = std::make_unique<NativePreviewSmokeScript>(options, channels.messenger, harness.host());
        script->run();
        return script;
    }
    double argument(const channels::MethodCall& call, const char* key) const {
        const auto& map = std::get<EncodableMap>(call.arguments);
        return std::get<double>(map.at(key));
    }
};

}  // namespace

TEST_F(NativePreviewHarnessTest, TheDefaultRunOpensSeeksTurnsReadsHoldsAndExitsZero) {
    NativePreviewSmokeOptions options;
    options.primaryPath = QStringLiteral("/media/pano.mp4");
    options.primaryMode = NativePreviewSmokeMode::equirect;
    auto script = start(options);

    harness.pass(800);
    harness.pass(2000);
    ASSERT_TRUE(waitUntil([&] { return harness.exitCode.has_value(); }));
    EXPECT_EQ(*harness.exitCode, 0);
    EXPECT_EQ(native.methods(),
              (std::vector<std::string>{"open", "seek", "setViewport", "debugFrameStats", "dispose"}));
    // Held: the calls of one method come back as a new list, and the references below point into it.
    const std::vector<channels::MethodCall> opens = native.calls("open");
    const auto& open = std::get<EncodableMap>(opens[0].arguments);
    EXPECT_EQ(open.at("assetId"), EncodableValue("smoke-primary"));
    EXPECT_EQ(open.at("sourceKind"), EncodableValue("stitchedEquirectangular"));
    EXPECT_EQ(argument(native.calls("seek")[0], "sourceTimeMs"), 1000.0);
    const std::vector<channels::MethodCall> viewports = native.calls("setViewport");
    const channels::MethodCall& viewport = viewports[0];
    EXPECT_EQ(argument(viewport, "yawDeg"), 20.0);
    EXPECT_EQ(argument(viewport, "pitchDeg"), -5.0);
    EXPECT_EQ(argument(viewport, "fovDeg"), 90.0);
    const QString stats = QStringLiteral("Native preview smoke stats (primary): {decodedFrames: 12, lastMs: 1000.0}");
    EXPECT_EQ(harness.printed,
              (std::vector<QString>{
                  QStringLiteral("Native preview smoke: opening primary /media/pano.mp4; mode=equirect"),
                  QStringLiteral("Native preview smoke: opened primary texture 7; mode=equirect; gpuSurface=false"),
                  QStringLiteral("Native preview smoke: seeking primary to 1000.0"),
                  QStringLiteral("Native preview smoke: seek complete for primary"),
                  QStringLiteral("Native preview smoke: setting spherical viewport primary"),
                  QStringLiteral("Native preview smoke: reading stats for primary"), stats}));
    EXPECT_EQ(harness.logged, (std::vector<QString>{stats}));
    EXPECT_EQ(script->status(), stats);
    EXPECT_EQ(script->textureId(), 7);
}

TEST_F(NativePreviewHarnessTest, SwitchStressAlternatesSourcesAndStepsTheirSeeks) {
    NativePreviewSmokeOptions options;
    options.primaryPath = QStringLiteral("/media/a.mp4");
    options.secondPath = QStringLiteral("/media/b.mp4");
    options.secondMode = NativePreviewSmokeMode::equirect;
    options.switchCount = 4;
    options.primaryMs = 500.0;
    auto script = start(options);

    harness.pass(800);
    harness.pass(600);
    harness.pass(800);
    for (int cycle = 0; cycle < 4; ++cycle) {
        harness.pass(350);
    }
    harness.pass(2000);
    ASSERT_TRUE(waitUntil([&] { return harness.exitCode.has_value(); }));

    std::vector<std::pair<std::string, double>> seeks;
    for (const channels::MethodCall& call : native.calls("seek")) {
        const auto& map = std::get<EncodableMap>(call.arguments);
        seeks.emplace_back(std::get<std::string>(map.at("assetId")), std::get<double>(map.at("sourceTimeMs")));
    }
    EXPECT_EQ(seeks, (std::vector<std::pair<std::string, double>>{{"smoke-primary", 500.0},
                                                                  {"smoke-second", 1000.0},
                                                                  {"smoke-primary", 500.0},
                                                                  {"smoke-second", 1000.0},
                                                                  {"smoke-primary", 500.0 + 33.3667},
                                                                  {"smoke-second", 1000.0 + 33.3667}}));
    // Flat sources open as flat video, the 360 one with its viewport turned per cycle.
    EXPECT_EQ(native.calls("openFlatVideo").size(), 3u);
    EXPECT_EQ(native.calls("open").size(), 3u);
    const auto viewports = native.calls("setViewport");
    ASSERT_EQ(viewports.size(), 3u);
    EXPECT_EQ(argument(viewports[1], "yawDeg"), 22.0);
    EXPECT_DOUBLE_EQ(argument(viewports[2], "pitchDeg"), 3.0 * std::sin(0.7 * 3) - 5.0);
    EXPECT_TRUE(std::find(harness.printed.begin(), harness.printed.end(),
                          QStringLiteral("Native preview smoke: switch 3/4 to primary; asset=smoke-primary; "
                                         "mode=flat; seekMs=533.3667")) != harness.printed.end());
    EXPECT_TRUE(harness.logged.back().startsWith(QStringLiteral("Native preview smoke stats (switch stress): {")));
}

TEST_F(NativePreviewHarnessTest, FailuresArePrintedHeldAndStillExitZero) {
    struct Case {
        const char* name;
        int switchCount;
        bool openFails;
        QString failure;
    };
    const std::vector<Case> cases{
        {"switch stress without a second source", 2, false,
         QStringLiteral("Native preview smoke failed: Switch stress requires --native-preview-smoke-second=<path>.")},
        {"the native side refuses the file", 0, true,
         QStringLiteral("Native preview smoke failed: missing_file: Source file not found.")},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        orvelle::testing::TestMessenger messenger;
        ScriptedNativeChannel side{messenger.messenger, kNativeChannel};
        side.reply("openFlatVideo", EncodableMap{{"textureId", int64_t{3}}});
        if (entry.openFails) {
            side.replyError("openFlatVideo", "missing_file", "Source file not found.");
        }
        RecordedHarness run;
        NativePreviewSmokeOptions options;
        options.primaryPath = QStringLiteral("/media/a.mp4");
        options.switchCount = entry.switchCount;
        NativePreviewSmokeScript script(options, messenger.messenger, run.host());
        script.run();
        if (!entry.openFails) {
            run.pass(800);
        }
        run.pass(2000);  // the failure stays on screen for the hold time
        ASSERT_TRUE(waitUntil([&] { return run.exitCode.has_value(); }));
        EXPECT_EQ(*run.exitCode, 0);
        EXPECT_EQ(run.printed.back(), entry.failure);
        EXPECT_EQ(run.logged.back(), entry.failure);
        EXPECT_EQ(script.status(), entry.failure);
        EXPECT_EQ(side.methods().back(), "dispose");
    }
}

TEST_F(NativePreviewHarnessTest, PlaybackPausesMidwayOnlyBeforeItsEnd) {
    struct Case {
        int pauseAfterMs;
        std::vector<int> pauses;  // after the settle pause, in order
    };
    const std::vector<Case> cases{{1000, {1000, 900, 2000, 2000}}, {3000, {3000, 2000}}, {4000, {3000, 2000}}};
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.pauseAfterMs);
        orvelle::testing::TestMessenger messenger;
        ScriptedNativeChannel side{messenger.messenger, kNativeChannel};
        side.reply("openFlatVideo", EncodableMap{{"textureId", int64_t{3}}});
        RecordedHarness run;
        NativePreviewSmokeOptions options;
        options.primaryPath = QStringLiteral("/media/a.mp4");
        options.playDuration = std::chrono::milliseconds(3000);
        options.pauseAfter = std::chrono::milliseconds(entry.pauseAfterMs);
        NativePreviewSmokeScript script(options, messenger.messenger, run.host());
        script.run();
        run.pass(800);
        for (int pause : entry.pauses) {
            run.pass(pause);
        }
        ASSERT_TRUE(waitUntil([&] { return run.exitCode.has_value(); }));
        const auto methods = side.methods();
        EXPECT_EQ(std::count(methods.begin(), methods.end(), "play"), entry.pauses.size() == 4 ? 2 : 1);
        const bool pausedMidway =
            std::find(run.printed.begin(), run.printed.end(),
                      QStringLiteral("Native preview smoke: paused mid-playback for 900 ms")) != run.printed.end();
        EXPECT_EQ(pausedMidway, entry.pauses.size() == 4);
    }
}

TEST_F(NativePreviewHarnessTest, TheViewportAnimatesOnlyFor360SourcesOneRequestAtATime) {
    for (const NativePreviewSmokeMode mode : {NativePreviewSmokeMode::flat, NativePreviewSmokeMode::equirect}) {
        SCOPED_TRACE(std::string(nativePreviewSmokeModeName(mode)));
        orvelle::testing::TestMessenger messenger;
        ScriptedNativeChannel side{messenger.messenger, kNativeChannel};
        side.reply("openFlatVideo", EncodableMap{{"textureId", int64_t{3}}});
        side.reply("open", EncodableMap{{"textureId", int64_t{4}}});
        RecordedHarness run;
        NativePreviewSmokeOptions options;
        options.primaryPath = QStringLiteral("/media/a.mp4");
        options.primaryMode = mode;
        options.playDuration = std::chrono::milliseconds(3000);
        options.animateViewport = true;
        NativePreviewSmokeScript script(options, messenger.messenger, run.host());
        script.run();
        run.pass(800);
        ASSERT_TRUE(waitUntil([&] { return run.delays.count(3000) == 1; }));
        EXPECT_EQ(script.viewportAnimationRunning(), mode != NativePreviewSmokeMode::flat);
        if (mode == NativePreviewSmokeMode::flat) {
            continue;
        }
        side.clearCalls();
        side.hold("setViewport");
        run.clockUs = 2'000'000;
        run.pass(33);
        ASSERT_TRUE(waitUntil([&] { return side.heldCount() == 1; }));
        const std::vector<channels::MethodCall> sentCalls = side.calls("setViewport");
        const auto& sent = std::get<EncodableMap>(sentCalls[0].arguments);
        EXPECT_DOUBLE_EQ(std::get<double>(sent.at("yawDeg")), 22.0 * 2 + 20.0);
        EXPECT_DOUBLE_EQ(std::get<double>(sent.at("fovDeg")), std::fmod(36.0, 46.0) + 78.0);
        // Ticks while that request is unanswered send nothing more.
        run.pass(33);
        run.pass(33);
        ASSERT_TRUE(waitUntil([&] { return run.delays.count(33) == 1; }));
        EXPECT_EQ(side.calls("setViewport").size(), 1u);
        side.answerHeld();
        run.pass(3000);
        ASSERT_TRUE(waitUntil([&] { return !script.viewportAnimationRunning(); }));
    }
}

namespace {

struct NativeExportHarnessTest : ::testing::Test {
    orvelle::testing::TestMessenger channels;
    ScriptedNativeChannel native{channels.messenger, kNativeChannel};
    orvelle::testing::TempFolder folder;
    RecordedHarness harness;

    NativeExportSmokeOptions options() const {
        NativeExportSmokeOptions result;
        result.sourcePath = QStringLiteral("/media/VID_1.insv");
        result.outputPath = folder.file(QStringLiteral("out.mp4"));
        return result;
    }
    // Runs the script while the native side answers with `write` then `answer`.
    int runExport(const NativeExportSmokeOptions& settings, std::function<void()> answer) {
        native.hold("exportBaseVideo");
        NativeExportSmokeScript script(settings, channels.messenger, harness.host());
        script.run();
        EXPECT_TRUE(waitUntil([&] { return native.heldCount() == 1; }));
        answer();
        harness.pass(500);
        EXPECT_TRUE(waitUntil([&] { return harness.exitCode.has_value(); }));
        EXPECT_EQ(native.methods().back(), "dispose");
        status = script.status();
        return harness.exitCode.value_or(-1);
    }
    QString status;
};

}  // namespace

TEST(NativeExportSmokeSamples, OnePerFrameRoundedUpFromTheSetDirection) {
    NativeExportSmokeOptions options;
    const auto samples = nativeExportSmokeViewportSamples(options);
    ASSERT_EQ(samples.size(), 45u);
    EXPECT_EQ(samples[0].yawDeg, 20.0);
    EXPECT_EQ(samples[0].pitchDeg, -5.0);
    EXPECT_EQ(samples[0].fovDeg, 90.0);
    EXPECT_DOUBLE_EQ(samples[10].yawDeg, 26.0);
    EXPECT_DOUBLE_EQ(samples[10].pitchDeg, -5.0 + 2.0 * std::sin(0.8));
    options.duration = std::chrono::milliseconds(10);
    EXPECT_EQ(nativeExportSmokeViewportSamples(options).size(), 1u);
    options.yawDeg = 179.9;
    options.duration = std::chrono::milliseconds(100);
    EXPECT_LT(nativeExportSmokeViewportSamples(options)[1].yawDeg, 0.0) << "yaw wraps past 180";
}

TEST_F(NativeExportHarnessTest, AWrittenFileSucceedsWithOnlyTheEndsOfProgressLogged) {
    const NativeExportSmokeOptions settings = options();
    {
        QFile earlier(settings.outputPath);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier run");
    }
    bool earlierGone = false;
    const int code = runExport(settings, [&] {
        earlierGone = !QFileInfo::exists(settings.outputPath);
        for (double progress : {0.0, 0.5, 1.0}) {
            native.invoke("exportProgress", EncodableMap{{"progress", progress}, {"mode", "gpu_nv12"}});
        }
        QFile written(settings.outputPath);
        written.open(QIODevice::WriteOnly);
        written.write(QByteArray(1234, 'x'));
        written.close();
        ASSERT_TRUE(waitUntil([&] { return harness.logged.size() >= 4; }));
        native.answerHeld();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(earlierGone);
    const std::vector<channels::MethodCall> exports = native.calls("exportBaseVideo");
    const auto& request = std::get<EncodableMap>(exports[0].arguments);
    EXPECT_EQ(std::get<EncodableList>(request.at("viewportSamples")).size(), 45u);
    EXPECT_EQ(request.at("sourceKind"), EncodableValue("originalInsv"));
    EXPECT_EQ(
        harness.logged,
        (std::vector<QString>{
            QStringLiteral("Native export smoke: source=/media/VID_1.insv; output=") + settings.outputPath +
                QStringLiteral("; sourceInMs=0.0; durationMs=1500; size=960x540; fps=30; kind=originalInsv"),
            QStringLiteral("Native export smoke mode: gpu_nv12"), QStringLiteral("Native export smoke progress: 0.0%"),
            QStringLiteral("Native export smoke progress: 100.0%"),
            QStringLiteral("Native export smoke succeeded: 1234 bytes")}));
    EXPECT_EQ(status, QStringLiteral("Native export smoke succeeded: 1234 bytes"));
}

TEST_F(NativeExportHarnessTest, NoFileAnEmptyFileOrANativeErrorExitsOne) {
    struct Case {
        const char* name;
        std::function<void(ScriptedNativeChannel&, const QString&)> answer;
        QString failure;
    };
    const std::vector<Case> cases{
        {"no file", [](ScriptedNativeChannel& side, const QString&) { side.answerHeld(); },
         QStringLiteral("Native export smoke failed: Native export smoke wrote an empty output file.")},
        {"empty file",
         [](ScriptedNativeChannel& side, const QString& output) {
             QFile(output).open(QIODevice::WriteOnly);
             side.answerHeld();
         },
         QStringLiteral("Native export smoke failed: Native export smoke wrote an empty output file.")},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        harness = RecordedHarness();
        const NativeExportSmokeOptions settings = options();
        QFile::remove(settings.outputPath);
        EXPECT_EQ(runExport(settings, [&] { entry.answer(native, settings.outputPath); }), 1);
        EXPECT_EQ(harness.logged.back(), entry.failure);
        EXPECT_EQ(status, entry.failure);
    }
    harness = RecordedHarness();
    native.replyError("exportBaseVideo", "writer_failed", "Writer failed");
    NativeExportSmokeScript script(options(), channels.messenger, harness.host());
    script.run();
    harness.pass(500);
    ASSERT_TRUE(waitUntil([&] { return harness.exitCode.has_value(); }));
    EXPECT_EQ(*harness.exitCode, 1);
    EXPECT_EQ(harness.logged.back(), QStringLiteral("Native export smoke failed: writer_failed: Writer failed"));
}

// Ended from outside while the export runs, the run fails and says so, once.
TEST_F(NativeExportHarnessTest, AnInterruptedRunFailsAndSaysSo) {
    native.hold("exportBaseVideo");
    {
        NativeExportSmokeScript script(options(), channels.messenger, harness.host());
        script.run();
        ASSERT_TRUE(waitUntil([&] { return native.heldCount() == 1; }));
        EXPECT_EQ(script.interrupt(), 1);
        EXPECT_EQ(harness.logged.back(),
                  QStringLiteral("Native export smoke failed: the run was interrupted before the export ended."));
        EXPECT_EQ(script.status(), harness.logged.back());
        const std::size_t lines = harness.logged.size();
        EXPECT_EQ(script.interrupt(), 1);
        EXPECT_EQ(harness.logged.size(), lines);
    }
    native.answerHeld();
}

TEST(HarnessValueText, RealsReadAsShortestDigitsWithAPoint) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1000.0, "1000.0"},     {0.0, "0.0"},           {1033.3667, "1033.3667"},
        {-5.0, "-5.0"},         {100000.0, "100000.0"}, {1e20, "100000000000000000000.0"},
        {0.000001, "0.000001"}, {1e21, "1e+21"},        {1.5e-7, "1.5e-7"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(harnessRealText(entry.value), QString::fromLatin1(entry.text)) << entry.text;
    }
}

TEST_F(NativePreviewHarnessTest, TheScreenCentresAFramed8By7BoxOnBlackWithTheStatusBelow) {
    native.hold("openFlatVideo");  // no texture yet: the box stays black
    NativePreviewSmokeOptions options;
    options.primaryPath = QStringLiteral("/clips/a.mp4");
    const auto script = start(options);
    channels::TextureRegistrar textures{channels.poster};
    NativePreviewSmokeScreen screen(*script, textures);
    screen.resize(1100, 1000);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.isVisible(); }));

    const QRect box = screen.pictureBox();
    EXPECT_NEAR(static_cast<double>(box.width()) / box.height(), 8.0 / 7.0, 0.01);
    EXPECT_NEAR(box.center().x(), 550, 2);
    EXPECT_EQ(screen.statusText(), QStringLiteral("Opening native preview smoke..."));

    const QImage shot = screen.grab().toImage();
    shot.save(orvelle::testing::testOutputFolder(QStringLiteral("main/native_harness")) + QStringLiteral("/native_preview_smoke_screen.png"));
    const auto isBlack = [](const QColor& colour) { return colour.red() + colour.green() + colour.blue() < 30; };
    EXPECT_TRUE(isBlack(shot.pixelColor(5, 5)));          // the page
    EXPECT_TRUE(isBlack(shot.pixelColor(box.center())));  // the empty box
    // Its frame, just outside it.
    bool framed = false;
    for (int x = box.left() - 4; x < box.left(); ++x) {
        framed = framed || !isBlack(shot.pixelColor(x, box.center().y()));
    }
    EXPECT_TRUE(framed);
    // Some light text under the box, none above it.
    const auto hasLightRow = [&](int top, int bottom) {
        for (int y = std::max(0, top); y < std::min(shot.height(), bottom); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (shot.pixelColor(x, y).lightness() > 150) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(hasLightRow(box.bottom() + 3, shot.height()));
    EXPECT_FALSE(hasLightRow(0, box.top() - 3));
}

// The two repaints a take makes all the time: one teleprompter frame while recording (the offset
// moved and the translated script drawn again, at 340 x 600, with a script of two thousand
// words) and one 50 ms level sample lighting another segment of the input meter. Goals: under
// 0.3 ms a frame and under 0.5 ms a sample.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStringList>

#include <stdexcept>

#include "audio/view/recording_input_level_meter.h"
#include "audio/view/teleprompter_display.h"
#include "painter_bench_main.h"

using namespace orvelle;

namespace {

constexpr double kTeleprompterGoalMs = 0.3;
constexpr double kLevelSampleGoalMs = 0.5;

QString longScript() {
    QStringList words;
    for (int index = 0; index < 2000; ++index) {
        words << (index % 7 == 0 ? QStringLiteral("ridgeline") : QStringLiteral("over"));
    }
    return words.join(QLatin1Char(' '));
}

void teleprompterFrameWhileRecording(benchmark::State& state) {
    int64_t nowUs = 0;
    TeleprompterDisplay display([&nowUs] { return nowUs; });
    display.resize(340, 600);
    display.show();
    QApplication::processEvents();
    display.setInputs({.script = longScript(), .wordsPerMinute = 160, .recordingActive = true});
    QApplication::processEvents();
    TeleprompterDisplayState& model = display.state();
    // The setup the figure stands for: a laid-out script far taller than the viewport, scrolling.
    if (!model.ticking() || model.scrollExtent() < 10000.0 || display.viewport()->height() < 500) {
        throw std::runtime_error("the teleprompter is not scrolling a long script");
    }
    const double before = model.scrollOffset();
    for (auto _ : state) {
        nowUs += 16667;
        model.tick();
        display.viewport()->repaint();
    }
    if (model.scrollOffset() <= before) {
        throw std::runtime_error("the frames did not move the text");
    }
    state.counters["goal_us"] = kTeleprompterGoalMs * 1000.0;
}
BENCHMARK(teleprompterFrameWhileRecording)->Unit(benchmark::kMicrosecond);

void levelSampleRepaintsTheMeter(benchmark::State& state) {
    RecordingInputLevelMeter meter;
    meter.resize(308, 40);
    meter.show();
    QApplication::processEvents();
    int sample = 0;
    for (auto _ : state) {
        // Every sample lights another segment, so each one repaints.
        const double level = (sample++ % 24) / 24.0 + 0.01;
        meter.setLevels(level, 0.9);
        meter.segments()->repaint();
    }
    state.counters["goal_us"] = kLevelSampleGoalMs * 1000.0;
}
BENCHMARK(levelSampleRepaintsTheMeter)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return runPainterBenchmarks<QApplication>(argc, argv);
}

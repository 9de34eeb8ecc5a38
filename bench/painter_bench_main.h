#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include "canvas/paint/font_registry.h"
#include "pin_to_one_core.h"

namespace orvelle {

// The main of every painter benchmark: one core (a frame budget is counted on one painting
// thread), the offscreen platform and the bundled fonts the program itself draws with. Benchmarks
// of widgets pass QApplication.
template <class Application = QGuiApplication>
int runPainterBenchmarks(int argc, char** argv) {
    pinToOneCore();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    loadBundledFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/data/assets/fonts"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvelle

#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSemaphore>
#include <QString>
#include <QThreadPool>

#include <type_traits>

#include <benchmark/benchmark.h>

#include "canvas/paint/font_registry.h"
#include "pin_to_one_core.h"

namespace orvelle {

// The main of every painter benchmark: one core (a frame budget is counted on one painting
// thread), the offscreen platform and the bundled fonts the program itself draws with. Benchmarks
// of widgets pass QApplication and run on the UI thread. The others paint where the export's frame
// workers paint, on a thread of Qt's global pool: there the raster engine fills on the calling
// thread, while from any other thread it hands each fill of a hundred spans or so to that pool and
// waits, which on one core is only the cost of the hand-over.
template <class Application = QGuiApplication>
int runPainterBenchmarks(int argc, char** argv) {
    pinToOneCore();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    loadBundledFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/data/assets/fonts"));
    benchmark::Initialize(&argc, argv);
    if constexpr (std::is_same_v<Application, QGuiApplication>) {
        QSemaphore finished;
        QThreadPool::globalInstance()->start([&finished] {
            benchmark::RunSpecifiedBenchmarks();
            finished.release();
        });
        finished.acquire();
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvelle

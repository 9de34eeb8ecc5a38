#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace orvelle::bench {

// The main of the benchmarks of models that need Qt's event machinery (timers, queued calls) but
// no screen.
inline int runQtCoreBenchmarks(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvelle::bench

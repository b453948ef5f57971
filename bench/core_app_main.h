#pragma once
// The main of a benchmark whose code needs a Qt core application (queued
// signals, timers) but no windows.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace qv::bench {

inline int run_with_core_application(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qv::bench

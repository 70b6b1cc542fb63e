// service_benchmarks: every library benchmark, then the goal ratios. Takes
// Google Benchmark's usual options (--benchmark_filter, --benchmark_min_time,
// --benchmark_repetitions, --benchmark_out).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "benchmarks.hpp"
#include "goal_reporter.hpp"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::register_merge_benchmarks();
    bench::register_repository_benchmarks();
    bench::register_api_error_benchmarks();

    bench::GoalReporter reporter(::isatty(STDOUT_FILENO) == 1
                                     ? benchmark::ConsoleReporter::OO_Defaults
                                     : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

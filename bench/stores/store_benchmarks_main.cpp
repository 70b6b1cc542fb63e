// store_benchmarks: each durable store against the same statements by hand,
// then the ratios the goals are stated in, from this one run. Takes Google
// Benchmark's usual options.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "store_benchmarks.hpp"

namespace {

// Times per operation, by run name ("_median" beside the plain ones with
// repetitions).
class StoreGoalReporter final : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    // Records the times before handing the runs on for the usual console output. Repeated runs
    // share one name, so the last of them stays in the map, while the median aggregate arrives
    // under its own name, ending in "_median".
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                // The adjusted time is per iteration in the run's own unit, and the multiplier is
                // units per second. A run of 2.5 us becomes 2.5 / 1e6 * 1e9 = 2500 ns, so runs in
                // different units can be divided by each other.
                nanoseconds_[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) *
                    1e9;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        std::ostream& out = GetOutputStream();
        out << "\nGoals, from this run:\n";
        for (const char* store : {"sqlite", "postgres"}) {
            for (const char* operation : {"write", "snapshot", "batch_of_100"}) {
                const std::string name = std::string(store) + "_" + operation;
                const double* by_store = find(name + "/store");
                const double* by_hand = find(name + "/by_hand");
                // A pair is left out when either half has no time, as when a filter excluded it or
                // its run ended in an error.
                if (by_store == nullptr || by_hand == nullptr) {
                    continue;
                }
                // The unrounded ratio decides the verdict: 1.204 prints as 1.20 and is still "NOT
                // met".
                const double ratio = *by_store / *by_hand;
                char line[160];
                std::snprintf(line, sizeof line,
                              "  %s through the store / by hand: %.2f (goal <= 1.2, %s)\n",
                              name.c_str(), ratio, ratio <= 1.2 ? "met" : "NOT met");
                out << line;
            }
            const double* single = find(std::string(store) + "_write/store");
            const double* batch = find(std::string(store) + "_batch_of_100/store");
            if (single != nullptr && batch != nullptr) {
                char line[160];
                // One iteration of the batch benchmark makes 100 writes, so its time is divided by
                // 100 first: 500000 ns a batch against 20000 ns a single write gives 0.250.
                std::snprintf(line, sizeof line,
                              "  %s write in a batch of 100 / on its own: %.3f\n", store,
                              *batch / 100 / *single);
                out << line;
            }
        }
        ConsoleReporter::Finalize();
    }

private:
    const double* find(const std::string& name) const {
        // The median is preferred. Without repetitions there is none, and the plain run's time
        // serves.
        for (const std::string& key : {name + "_median", name}) {
            if (const auto it = nanoseconds_.find(key); it != nanoseconds_.end()) {
                return &it->second;
            }
        }
        return nullptr;
    }

    std::map<std::string, double> nanoseconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the options it knows, so whatever is left is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::register_sqlite_store_benchmarks();
    bench::register_postgres_store_benchmarks();
    bench::register_store_scale_benchmarks();
    // Colour codes are for a terminal; redirected output keeps the table without them.
    StoreGoalReporter reporter(::isatty(STDOUT_FILENO) == 1
                                   ? benchmark::ConsoleReporter::OO_Defaults
                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

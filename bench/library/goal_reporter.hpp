#pragma once

// The console report, followed by the ratios the goals are stated in,
// computed from the runs of this one process (shared machines are too noisy
// to compare figures from separate runs).

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class GoalReporter final : public benchmark::ConsoleReporter {
public:
    explicit GoalReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Figure {
        double nanoseconds;
        double allocations;
    };
    // By run name; with repetitions, a "_median" entry beside the plain ones.
    std::map<std::string, Figure> figures_;
};

}  // namespace bench

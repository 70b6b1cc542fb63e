#include "goal_reporter.hpp"

#include <cstdio>
#include <optional>
#include <ostream>
#include <string_view>

namespace bench {
namespace {

constexpr std::string_view kInputs[] = {"first_merge", "override", "missing_fields"};

// Allocations a merge of each input may make at most: nothing for the
// first-merge input, the warning for the missing-fields input, and for the
// override input the five texts the two notes and the warning must own on
// the heap plus one list.
constexpr double kMergeAllocationGoal[] = {0, 6, 1};

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

void GoalReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.error_occurred) {
            continue;
        }
        const double allocations =
            run.counters.contains("allocs") ? run.counters.at("allocs").value : 0.0;
        figures_[run.benchmark_name()] = {
            .nanoseconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9,
            .allocations = allocations,
        };
    }
    ConsoleReporter::ReportRuns(runs);
}

void GoalReporter::Finalize() {
    const auto find = [&](const std::string& name) -> std::optional<Figure> {
        if (const auto median = figures_.find(name + "_median"); median != figures_.end()) {
            return median->second;
        }
        if (const auto plain = figures_.find(name); plain != figures_.end()) {
            return plain->second;
        }
        return std::nullopt;
    };
    std::ostream& out = GetOutputStream();
    const auto line = [&](std::string_view what, double value, std::string_view goal, bool met) {
        out << "  " << what << ": " << format("%.2f", value) << " (goal " << goal << ", "
            << (met ? "met" : "NOT met") << ")\n";
    };

    out << "\nGoals, from this run:\n";
    for (std::size_t i = 0; i < std::size(kInputs); ++i) {
        const std::string input(kInputs[i]);
        const auto merge = find("merge_recipient/" + input);
        const auto by_hand = find("merge_by_hand/" + input);
        if (!merge || !by_hand) {
            continue;
        }
        line("merge time / by hand, " + input + " input", merge->nanoseconds / by_hand->nanoseconds,
             "<= 2", merge->nanoseconds <= 2 * by_hand->nanoseconds);
        line("merge allocations, " + input + " input", merge->allocations,
             "<= " + format("%.0f", kMergeAllocationGoal[i]),
             merge->allocations <= kMergeAllocationGoal[i]);
    }
    // A million writes that pile up on one recipient, in seconds: the time
    // must grow in step with the count. The bare table shows what this
    // machine takes to hash a million new keys at all.
    const auto floor = find("upsert_linked_record/bare_table_floor/records:1000000");
    for (const std::string_view writes : {"join_one_recipient", "move_between_recipients"}) {
        const std::string name(writes);
        if (const auto figure = find("upsert_linked_record/" + name + "/records:1000000")) {
            const double seconds = figure->nanoseconds / 1e9;
            line("upsert_linked_record " + name + ", 1,000,000 records (s)", seconds, "< 1",
                 seconds < 1);
            if (floor && writes == "join_one_recipient") {
                out << "    against a bare hash table of the same records: "
                    << format("%.2f", figure->nanoseconds / floor->nanoseconds) << "\n";
            }
        }
    }
    for (const std::string_view read : {"get_recipient_snapshot", "load_recipient_bundle"}) {
        const std::string name(read);
        const auto crowded = find(name + "/linked:10/events:10/others:100000");
        const auto alone = find(name + "/linked:10/events:10/others:0");
        if (crowded && alone) {
            line(name + " time, 100,000 others / none (10 x 10 events)",
                 crowded->nanoseconds / alone->nanoseconds, "<= 1.5",
                 crowded->nanoseconds <= 1.5 * alone->nanoseconds);
        }
        // Per event read: 100 x 100 events against 1 x 100.
        const auto wide = find(name + "/linked:100/events:100/others:0");
        const auto narrow = find(name + "/linked:1/events:100/others:0");
        if (wide && narrow) {
            const double ratio = (wide->nanoseconds / 10'000) / (narrow->nanoseconds / 100);
            line(name + " time per event, 100 / 1 linked records (100 events each)", ratio, "<= 2",
                 ratio <= 2);
        }
    }
    ConsoleReporter::Finalize();
}

}  // namespace bench

// Generated trivial tests (bench::scale_tests() of them) run through the
// project's harness, to be timed as a whole process beside the same tests
// under GoogleTest (gtest_at_scale). Takes the harness's usual command line.

#include <string>
#include <vector>

#include <harness/harness.hpp>

#include "scale_test_body.hpp"

namespace {

void compare_equal_texts() {
    bench::scale_test_wait();
    bench::scale_test_work();
    const bench::ScaleTestValues values = bench::scale_test_values();
    harness::check_eq(values.actual, values.expected);
}

harness::TestOutcome generated_test() {
    return harness::run_body(compare_equal_texts);
}

}  // namespace

int main(int argc, char** argv) {
    // The harness keeps views of the names, so they live until main returns.
    std::vector<std::string> names;
    std::vector<harness::TestDescriptor> descriptors;
    std::vector<const harness::TestDescriptor*> table;
    const std::size_t count = bench::scale_tests();
    names.reserve(count);
    descriptors.reserve(count);
    table.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(bench::scale_test_name("generated::test_", i));
        // The position of compare_equal_texts' name in this file.
        descriptors.push_back({
            .name = names.back(),
            .source_file = __FILE__,
            .start_line = 14,
            .start_column = 6,
            .end_line = 14,
            .end_column = 25,
            .kind = harness::TestKind::Unit,
            .function = &generated_test,
        });
        table.push_back(&descriptors.back());
    }
    return harness::test_main_static(argc, argv, table);
}

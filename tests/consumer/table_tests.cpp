// A static table and a registered test in one program whose own main cleans
// up after the harness returns.

#include <iostream>

#include <harness/harness.hpp>

namespace {

harness::TestOutcome from_a_table() {
    return harness::run_body([] { HARNESS_CHECK_EQ(1 + 1, 2); });
}

constexpr harness::TestDescriptor kFromATable{
    .name = "table::from_a_table",
    .source_file = "table_tests.cpp",
    .start_line = __LINE__,
    .kind = harness::TestKind::Doc,
    .function = &from_a_table,
};
constexpr const harness::TestDescriptor* kTable[] = {&kFromATable};

}  // namespace

HARNESS_TEST(registered_beside_the_table) {
    HARNESS_CHECK_EQ(std::string("a"), "a");
}

int main(int argc, char** argv) {
    const int status = harness::test_main(argc, argv, kTable);
    std::cout << "cleaned up after status " << status << '\n';
    return status;
}

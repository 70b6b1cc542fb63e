// A main of the program's own around the suites of reference_tests.cpp: it
// prints before InitGoogleTest, reads the arguments GoogleTest leaves it and
// sets a flag in code from one of them.

#include <gtest/gtest.h>

#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    std::cout << "before InitGoogleTest\n";
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::cout << "own argument: " << argv[i] << "\n";
        if (std::string_view(argv[i]) == "only-adds") {
            GTEST_FLAG_SET(filter, "Arith.Adds");
        }
    }
    std::cout << "filter: " << GTEST_FLAG_GET(filter) << "\n";
    return RUN_ALL_TESTS();
}

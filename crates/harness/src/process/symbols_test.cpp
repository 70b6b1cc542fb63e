/*
 * Looks up a function of this test program in its own symbol table, and checks that addresses
 * outside its code find nothing.
 */
#include "process/symbols.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace harness::detail {
namespace {

[[gnu::noinline]] int function_to_find(int x) {
    return x * 3 + 1;
}

int g_not_code = 0;

TEST(ProgramSymbols, NamesTheProgramsOwnFunctions) {
    const ProgramSymbols& table = ProgramSymbols::of_this_program();
    ASSERT_FALSE(table.empty());
    const auto address = reinterpret_cast<std::uintptr_t>(&function_to_find);
    // One byte past the start, so that the lookup has to match a range and not just a start
    // address.
    const auto found = table.find(address + 1);
    ASSERT_TRUE(found.has_value());
    // The table holds the mangled name, which contains the plain one.
    EXPECT_NE(std::string(found->name).find("function_to_find"), std::string::npos) << found->name;
    EXPECT_EQ(found->offset, 1u);
    EXPECT_EQ(table.find(reinterpret_cast<std::uintptr_t>(&g_not_code)), std::nullopt);
    EXPECT_EQ(table.find(0), std::nullopt);
}

}  // namespace
}  // namespace harness::detail

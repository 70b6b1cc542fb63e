#pragma once

// Expected outputs kept as files in golden/, beside the tests that compare
// a program's output with them, read as bytes.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace harness::testing {

// The bytes of golden/NAME (HARNESS_GOLDEN_DIR, which the build names); a
// failed check naming NAME, never where the folder is, when it cannot be
// read.
inline std::string golden(std::string_view name) {
    std::ifstream file(std::string(HARNESS_GOLDEN_DIR) + "/" + std::string(name), std::ios::binary);
    std::ostringstream text;
    if (!(file && text << file.rdbuf())) {
        ADD_FAILURE() << "cannot read the golden file " << name;
        return {};
    }
    return text.str();
}

}  // namespace harness::testing

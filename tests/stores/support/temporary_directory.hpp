#pragma once

// A fresh directory under the system's temporary directory, removed with
// everything in it when the owner goes.

#include <filesystem>

namespace service::testing {

class TemporaryDirectory {
public:
    // Creates the directory. Aborts the test program when it cannot: no
    // test of a file store can run without one.
    TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace service::testing

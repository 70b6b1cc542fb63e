#pragma once

// A temporary folder of one executor's own. Suites written for GoogleTest
// assume their process is the only one running tests, so they write fixed
// names under testing::TempDir() or TEST_TMPDIR; two suites in executors that
// run at once would write over each other's files there. Each front-end
// executor therefore gets a fresh folder as its TEST_TMPDIR, and the reporter
// removes it, with what the tests left in it, once the executor has ended.

#include <optional>
#include <string>

namespace harness::detail {

class ExecutorFolder {
public:
    // A new folder, readable by this user only, under the folder the tests
    // would otherwise use (TEST_TMPDIR, TMPDIR or /tmp); none when it cannot
    // be made, and the tests then use that folder as they would anyway.
    [[nodiscard]] static std::optional<ExecutorFolder> create();

    ExecutorFolder(ExecutorFolder&& other) noexcept;
    ExecutorFolder& operator=(ExecutorFolder&& other) noexcept;
    ExecutorFolder(const ExecutorFolder&) = delete;
    ExecutorFolder& operator=(const ExecutorFolder&) = delete;
    // Removes the folder and everything in it; symbolic links inside are
    // removed, never followed.
    ~ExecutorFolder();

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    explicit ExecutorFolder(std::string path) : path_(std::move(path)) {}

    std::string path_;
};

// The variable that names an executor's folder to its tests.
inline constexpr const char* kTestFolderVariable = "TEST_TMPDIR";

}  // namespace harness::detail

/*
 * Makes a uniquely named directory and ties it to one movable object, whose destructor deletes the
 * whole tree. An empty path_ means that the object owns nothing, which is how a move leaves its
 * source.
 */
#include "supervise/executor_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace harness::detail {
namespace {

std::string base_folder() {
    for (const char* variable : {kTestFolderVariable, "TMPDIR"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "/tmp";
}

}  // namespace

std::optional<ExecutorFolder> ExecutorFolder::create() {
    std::string base = base_folder();
    // "/tmp//" becomes "/tmp", while a lone "/" stays as it is.
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    std::string pattern = base + "/test-process-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a
    // null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp picks a name no one else holds and makes it 0700, so no other
    // user can plant files or links where the tests will write.
    if (::mkdtemp(name.data()) == nullptr) {
        return std::nullopt;
    }
    return ExecutorFolder(std::string(name.data()));
}

ExecutorFolder::ExecutorFolder(ExecutorFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

ExecutorFolder& ExecutorFolder::operator=(ExecutorFolder&& other) noexcept {
    if (this != &other) {
        // `old` takes the folder held so far and removes it as this block ends.
        ExecutorFolder old(std::move(*this));
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

ExecutorFolder::~ExecutorFolder() {
    if (!path_.empty()) {
        std::error_code ignored;
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::filesystem::remove_all(path_, ignored);
    }
}

}  // namespace harness::detail

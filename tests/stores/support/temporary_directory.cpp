/*
 * Creates a uniquely named directory and removes its whole tree on destruction.
 */
#include "temporary_directory.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace service::testing {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "service-store-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // With an error_code, remove_all reports failures without throwing filesystem_error.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace service::testing

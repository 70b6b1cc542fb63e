#include "checks/posix_pattern.hpp"

#include <utility>

namespace harness::detail {

void PosixPattern::Free::operator()(regex_t* compiled) const {
    ::regfree(compiled);
    delete compiled;
}

std::expected<PosixPattern, std::string> PosixPattern::compile(std::string_view pattern) {
    // regcomp reads a C string: a NUL inside the pattern would end it early.
    if (pattern.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string("it holds a NUL character"));
    }
    auto compiled = std::make_unique<regex_t>();
    const std::string text(pattern);
    if (const int code = ::regcomp(compiled.get(), text.c_str(), REG_EXTENDED | REG_NOSUB);
        code != 0) {
        char reason[256];
        ::regerror(code, compiled.get(), reason, sizeof reason);
        // regcomp leaves nothing to free when it fails.
        return std::unexpected(std::string(reason));
    }
    return PosixPattern(std::unique_ptr<regex_t, Free>(compiled.release()));
}

bool PosixPattern::search(const std::string& text) const {
    return ::regexec(compiled_.get(), text.c_str(), 0, nullptr, 0) == 0;
}

}  // namespace harness::detail

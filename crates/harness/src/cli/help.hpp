#pragma once

// The text of --help: every listed row of the option table, then what the
// run reads besides its options.

#include <string>
#include <string_view>

namespace harness::detail {

// The text printed for --help; `program` is the program path, or empty.
[[nodiscard]] std::string help_text(std::string_view program);

}  // namespace harness::detail

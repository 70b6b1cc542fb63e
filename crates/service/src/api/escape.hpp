#pragma once

// The library's one rule for showing a text: what the ApiError debug form
// writes between its quotes. Internal to the library.

#include <string>
#include <string_view>

namespace service::api::detail {

// Appends `text` to `out` with backslashes, quotes and every code point that
// would not show as itself escaped, and each byte that is not well-formed
// UTF-8 as \x{hh}, so the result is valid UTF-8 that reads back to `text`.
void append_escaped(std::string& out, std::string_view text);

}  // namespace service::api::detail

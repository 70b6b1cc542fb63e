#pragma once

// The byte form in which the durable stores keep a record's lists in one
// column: a list of texts, and a recipient's list of conflict notes. Not
// installed: only the stores read or write it.
//
// Every text is a length (unsigned LEB128) and then its bytes, so NUL bytes,
// invalid UTF-8 and empty texts all read back exactly. An optional text is a
// byte 0 (absent) or 1 (present, then the text). A note is its recipient_id,
// field, incoming_value, existing_value and message, in that order. A list is
// its elements one after another, nothing before or after.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <service/sync/conflict_notes.hpp>

namespace service::db::detail {

[[nodiscard]] std::string encode_texts(const std::vector<std::string>& texts);

// The texts `bytes` encodes, or nothing when they are not a whole encoding
// (a length running past the end).
[[nodiscard]] std::optional<std::vector<std::string>> decode_texts(std::string_view bytes);

[[nodiscard]] std::string encode_notes(const std::vector<sync::ConflictNote>& notes);

// The notes `bytes` encodes, or nothing when they are not a whole encoding.
[[nodiscard]] std::optional<std::vector<sync::ConflictNote>> decode_notes(std::string_view bytes);

}  // namespace service::db::detail

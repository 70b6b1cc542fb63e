/*
 * Turns lists of texts and of conflict notes into one string of bytes and back. Encoding appends
 * each value to the output; decoding takes values off the front of a view until it is empty. No
 * element count is stored, so a list is whole only when its last element ends exactly where the
 * bytes do. Nor are field names stored, so the writes and reads of a note must keep the same
 * order.
 */
#include "db/record_codec.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace service::db::detail {
namespace {

constexpr unsigned kLowBits = 0x7FU;
constexpr unsigned kMoreBit = 0x80U;
constexpr unsigned kBitsPerByte = 7;
// A length takes at most ten bytes of seven bits.
constexpr unsigned kMaxShift = 63;

void put_length(std::string& out, std::size_t length) {
    auto value = static_cast<std::uint64_t>(length);
    // Low bits go first, and the high bit says that more follow: 300 becomes AC 02. Zero skips the
    // loop and still writes one byte.
    while (value > kLowBits) {
        out.push_back(static_cast<char>((value & kLowBits) | kMoreBit));
        value >>= kBitsPerByte;
    }
    out.push_back(static_cast<char>(value));
}

void put_text(std::string& out, std::string_view text) {
    put_length(out, text.size());
    out.append(text);
}

void put_optional(std::string& out, const std::optional<std::string>& text) {
    // The tag keeps an empty text apart from an absent one: bytes 1, 0 against a single 0.
    out.push_back(text.has_value() ? '\1' : '\0');
    if (text.has_value()) {
        put_text(out, *text);
    }
}

// Reads the encoding front to back; any read past the end leaves it failed.
class Reader {
public:
    // Holds a view, not a copy, so the bytes must outlive the reader.
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    [[nodiscard]] bool at_end() const { return bytes_.empty(); }

    // Failure shows only in the returned value, and bytes already taken are not put back, so a
    // caller has to test each result.
    std::optional<std::string> text() {
        std::uint64_t length = 0;
        for (unsigned shift = 0;; shift += kBitsPerByte) {
            // Shifts run 0, 7, ... 63. An eleventh byte would need a shift of 70, which is
            // undefined for a 64-bit value, so it is refused first.
            if (bytes_.empty() || shift > kMaxShift) {
                return std::nullopt;
            }
            const auto byte = static_cast<unsigned char>(bytes_.front());
            bytes_.remove_prefix(1);
            length |= std::uint64_t{byte & kLowBits} << shift;
            if ((byte & kMoreBit) == 0) {
                break;
            }
        }
        // Compared at full width before the cast and the allocation, so a huge length costs no
        // memory.
        if (length > bytes_.size()) {
            return std::nullopt;
        }
        std::string result(bytes_.substr(0, static_cast<std::size_t>(length)));
        bytes_.remove_prefix(static_cast<std::size_t>(length));
        return result;
    }

    // Nothing on a malformed input; an absent text is a present nullopt.
    std::optional<std::optional<std::string>> optional_text() {
        if (bytes_.empty()) {
            return std::nullopt;
        }
        const char tag = bytes_.front();
        bytes_.remove_prefix(1);
        if (tag == '\0') {
            // The read succeeded and found no text: the outer optional is set, the inner one
            // empty. A plain nullopt would report failure.
            return std::optional<std::string>();
        }
        if (tag != '\1') {
            return std::nullopt;
        }
        std::optional<std::string> present = text();
        if (!present.has_value()) {
            return std::nullopt;
        }
        return present;
    }

private:
    std::string_view bytes_;
};

}  // namespace

std::string encode_texts(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        put_text(out, text);
    }
    return out;
}

std::optional<std::vector<std::string>> decode_texts(std::string_view bytes) {
    Reader in(bytes);
    std::vector<std::string> texts;
    // No bytes at all decode to an empty list. One bad text discards those read before it.
    while (!in.at_end()) {
        std::optional<std::string> text = in.text();
        if (!text.has_value()) {
            return std::nullopt;
        }
        texts.push_back(std::move(*text));
    }
    return texts;
}

std::string encode_notes(const std::vector<sync::ConflictNote>& notes) {
    std::string out;
    for (const sync::ConflictNote& note : notes) {
        put_text(out, note.recipient_id);
        put_text(out, note.field);
        put_optional(out, note.incoming_value);
        put_optional(out, note.existing_value);
        put_text(out, note.message);
    }
    return out;
}

std::optional<std::vector<sync::ConflictNote>> decode_notes(std::string_view bytes) {
    Reader in(bytes);
    std::vector<sync::ConflictNote> notes;
    while (!in.at_end()) {
        std::optional<std::string> recipient_id = in.text();
        std::optional<std::string> field = in.text();
        std::optional<std::optional<std::string>> incoming = in.optional_text();
        std::optional<std::optional<std::string>> existing = in.optional_text();
        std::optional<std::string> message = in.text();
        // Tests the outer optionals only, so an absent incoming or existing value passes.
        if (!recipient_id || !field || !incoming || !existing || !message) {
            return std::nullopt;
        }
        notes.push_back(sync::ConflictNote{
            .recipient_id = std::move(*recipient_id),
            .field = std::move(*field),
            .incoming_value = std::move(*incoming),
            .existing_value = std::move(*existing),
            .message = std::move(*message),
        });
    }
    return notes;
}

}  // namespace service::db::detail

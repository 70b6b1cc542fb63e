/*
 * Packs a ResultDetails into one string and unpacks it again, and cuts a joined failure message
 * into its parts. Every entry starts with a kind letter, and text is preceded by its size, so
 * keys, values and messages may hold any byte, separators included. The decoder consumes its view
 * from the front and gives up everything at the first entry it can't read. A new kind needs a
 * branch in both encode_details and decode_details.
 */
#include "execute/result_details.hpp"

#include <charconv>
#include <optional>

namespace harness::detail {
namespace {

// Each start as "f<decimal>;", each property as "p<size>:<key><size>:<value>",
// each failure's position as "l<size>:<position>", a skip's position as
// "s<size>:<position>" and the message of a skip after a failure as
// "m<size>:<message>".
void put_sized(std::string& out, std::string_view text) {
    // The size counts bytes: "key" becomes "3:key" and an empty text "0:".
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

// Takes "12;" off the front as 12. Missing digits, a value too large for size_t or a wrong end
// character give nullopt and leave `text` as it was.
std::optional<std::size_t> take_number(std::string_view& text, char end) {
    std::size_t value = 0;
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end of the text is checked before `at` is read, since the digits may run up to it.
    if (error != std::errc() || at == text.data() + text.size() || *at != end) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(at - text.data()) + 1);
    return value;
}

std::optional<std::string> take_sized(std::string_view& text) {
    const auto size = take_number(text, ':');
    // Keeps a size larger than what is left, as in "9:a", from being cut short and accepted.
    if (!size || *size > text.size()) {
        return std::nullopt;
    }
    std::string taken(text.substr(0, *size));
    text.remove_prefix(*size);
    return taken;
}

}  // namespace

std::string encode_details(const ResultDetails& details) {
    std::string out;
    for (const std::size_t start : details.failure_starts) {
        out += 'f';
        out += std::to_string(start);
        out += ';';
    }
    for (const auto& [key, value] : details.properties) {
        out += 'p';
        put_sized(out, key);
        put_sized(out, value);
    }
    // An empty position is still written, as "l0:", so that later positions keep their index.
    for (const std::string& position : details.failure_positions) {
        out += 'l';
        put_sized(out, position);
    }
    if (!details.skip_position.empty()) {
        out += 's';
        put_sized(out, details.skip_position);
    }
    if (!details.skip_after_failure.empty()) {
        out += 'm';
        put_sized(out, details.skip_after_failure);
    }
    return out;
}

ResultDetails decode_details(std::string_view text) {
    ResultDetails details;
    while (!text.empty()) {
        const char kind = text.front();
        text.remove_prefix(1);
        if (kind == 'f') {
            const auto start = take_number(text, ';');
            if (!start) {
                return {};
            }
            details.failure_starts.push_back(*start);
        } else if (kind == 'p') {
            auto key = take_sized(text);
            // The value is read only after a good key, so one test of `value` covers both.
            auto value = key ? take_sized(text) : std::nullopt;
            if (!value) {
                return {};
            }
            details.properties.emplace_back(std::move(*key), std::move(*value));
        } else if (kind == 'l') {
            auto position = take_sized(text);
            if (!position) {
                return {};
            }
            details.failure_positions.push_back(std::move(*position));
        } else if (kind == 's') {
            auto position = take_sized(text);
            if (!position) {
                return {};
            }
            details.skip_position = std::move(*position);
        } else if (kind == 'm') {
            auto message = take_sized(text);
            if (!message) {
                return {};
            }
            details.skip_after_failure = std::move(*message);
        } else {
            return {};
        }
    }
    return details;
}

// For "one\ntwo\nlines\nthree" with starts 4 and 14, the pieces are bytes 0 to 2, 4 to 12 and from
// 14 on, leaving out the line ends that join them. The views point into the text behind `message`,
// which must outlive them.
std::vector<std::string_view> split_failures(std::string_view message,
                                             const std::vector<std::size_t>& starts) {
    std::vector<std::string_view> failures;
    std::size_t begin = 0;
    for (const std::size_t start : starts) {
        // The first two tests keep start - 1 inside the message. A start equal to the size passes
        // and yields an empty last failure.
        if (start <= begin || start > message.size() || message[start - 1] != '\n') {
            return {message};
        }
        failures.push_back(message.substr(begin, start - 1 - begin));
        begin = start;
    }
    failures.push_back(message.substr(begin));
    return failures;
}

}  // namespace harness::detail

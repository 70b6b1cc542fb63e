#pragma once

// Turns a fuzzer's input into values, reading the bytes front to back. Past
// the end every byte reads as 0, so each input decodes to a whole value and a
// short input stays a short, simple case: a mutation that changes one byte
// changes one decision.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] bool exhausted() const { return position_ >= bytes_.size(); }

    std::uint8_t byte() { return exhausted() ? std::uint8_t{0} : bytes_[position_++]; }

    bool flag() { return (byte() & 1U) != 0; }

    // A value in [0, bound). REQUIRES: 0 < bound <= 256.
    std::size_t below(std::size_t bound) { return byte() % bound; }

    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& choices) {
        static_assert(N > 0 && N <= 256);
        return choices[below(N)];
    }

    // Eight bytes, least significant first.
    std::int64_t int64() {
        std::uint64_t bits = 0;
        for (int shift = 0; shift < 64; shift += 8) {
            bits |= std::uint64_t{byte()} << shift;
        }
        return static_cast<std::int64_t>(bits);
    }

    // A length byte, then that many bytes of any value (NUL and invalid
    // UTF-8 included), at most `max_length`.
    std::string text(std::size_t max_length = 7) {
        const std::size_t length = below(max_length + 1);
        std::string result;
        result.reserve(length);
        for (std::size_t i = 0; i < length && !exhausted(); ++i) {
            result.push_back(static_cast<char>(byte()));
        }
        return result;
    }

    // Absent or a text, half and half.
    std::optional<std::string> optional_text() {
        if (!flag()) {
            return std::nullopt;
        }
        return text();
    }

    // A count byte, then that many texts, at most `max_count`.
    std::vector<std::string> texts(std::size_t max_count = 3) {
        const std::size_t count = below(max_count + 1);
        std::vector<std::string> result;
        result.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            result.push_back(text());
        }
        return result;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace fuzz

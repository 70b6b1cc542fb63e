/*
 * Checks that lists of texts and of conflict notes come back unchanged from encoding and decoding,
 * and that decoding gives nothing for bytes that are cut short or carry a bad length or tag.
 */
#include "db/record_codec.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service::db::detail {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using Texts = std::vector<std::string>;

TEST(RecordCodec, TextsReadBackExactly) {
    // The first three lists differ only in their number of empty texts, so they encode to zero,
    // one and two bytes. 127 and 128 lie on either side of the one-byte length limit, and 2^20
    // needs three length bytes.
    const Texts cases[] = {
        {},
        {""},
        {"", ""},
        {"a\0b"s, "\xff\xfe", "stale"},
        {std::string(127, 'x'), std::string(128, 'y'), std::string(std::size_t{1} << 20, '\0')},
    };
    for (const Texts& texts : cases) {
        SCOPED_TRACE(texts.size());
        EXPECT_EQ(decode_texts(encode_texts(texts)), texts);
    }
    // Lengths of 128 and more take a second byte.
    EXPECT_EQ(encode_texts({std::string(128, 'y')}).size(), 130u);
}

TEST(RecordCodec, NotesReadBackExactly) {
    // Between them the notes have an empty, a filled and an absent optional text.
    const std::vector<sync::ConflictNote> notes = {
        {.recipient_id = "r\0"s,
         .field = "discord_username",
         .incoming_value = "",
         .existing_value = std::nullopt,
         .message = "field discord_username differs between providers"},
        {.recipient_id = "",
         .field = "",
         .incoming_value = std::nullopt,
         .existing_value = "\x80",
         .message = ""},
    };
    EXPECT_EQ(decode_notes(encode_notes(notes)), notes);
    EXPECT_EQ(decode_notes(encode_notes({})), std::vector<sync::ConflictNote>{});
}

TEST(RecordCodec, RefusesWhatIsNotAWholeEncoding) {
    // Literals are split after \x03 and \x01 because a hex escape would otherwise swallow the
    // letters a and b as digits.
    const std::string_view texts[] = {
        "\x03"
        "ab"sv,    // a length past the end
        "\x80"sv,  // a length cut short
        "\x01"
        "a\x05"sv,                                         // a whole text, then a cut one
        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"sv,  // a length of more than 64 bits
    };
    for (const std::string_view bytes : texts) {
        SCOPED_TRACE(bytes.size());
        EXPECT_EQ(decode_texts(bytes), std::nullopt);
    }
    const std::string whole = encode_notes({{.recipient_id = "r",
                                             .field = "f",
                                             .incoming_value = "i",
                                             .existing_value = std::nullopt,
                                             .message = "m"}});
    // Starts at 1, since zero bytes are a valid empty list. The whole note is 10 bytes, so cuts of
    // 1 to 9 are tried.
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(decode_notes(std::string_view(whole).substr(0, cut)), std::nullopt);
    }
    std::string bad_tag = whole;
    // Bytes 0 to 3 hold "r" and "f", each with its length, which puts this tag at index 4.
    bad_tag[4] = '\2';  // the incoming value's tag
    EXPECT_EQ(decode_notes(bad_tag), std::nullopt);
}

}  // namespace
}  // namespace service::db::detail

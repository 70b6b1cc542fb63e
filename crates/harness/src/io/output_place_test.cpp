/*
 * Checks temporary_name against a table of names and limits, all with the 7-byte suffix ".tmp7.0".
 * Each result is compared with the expected name, then checked for length and for whole UTF-8
 * characters.
 */
#include "io/output_place.hpp"

#include <gtest/gtest.h>

#include <string>

#include "io/text.hpp"

namespace harness::detail {
namespace {

TEST(TemporaryName, FitsWhereverTheNameFits) {
    struct Case {
        const char* title;
        std::string name;
        std::size_t longest;
        std::string expected;
    };
    const std::string accented = "r\xc3\xa9sum\xc3\xa9.xml";  // "résumé.xml"
    // In the accented name é fills bytes 1 and 2. A limit of 9 keeps 2 bytes, which would split
    // it, so only "r" remains; a limit of 10 keeps 3, and é survives.
    const Case cases[] = {
        {"room for both", "report.xml", 255, "report.xml.tmp7.0"},
        {"exactly room for both", "report.xml", 17, "report.xml.tmp7.0"},
        {"a long name loses its end", std::string(250, 'r'), 255,
         std::string(248, 'r') + ".tmp7.0"},
        {"a name at the limit", std::string(255, 'r'), 255, std::string(248, 'r') + ".tmp7.0"},
        {"never within a character", accented, 9, "r.tmp7.0"},
        {"a cut after a whole character", accented, 10, "r\xc3\xa9.tmp7.0"},
        {"no room for the name at all", "report.xml", 5, ".tmp7.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string temporary = temporary_name(c.name, ".tmp7.0", c.longest);
        EXPECT_EQ(temporary, c.expected);
        // The suffix is never shortened, so with a limit of 5 the result still has 7 bytes.
        EXPECT_LE(temporary.size(), std::max(c.longest, std::string(".tmp7.0").size()));
        for (std::size_t at = 0; at < temporary.size();) {
            const CodePoint point = next_code_point(temporary, at);
            EXPECT_TRUE(point.valid) << "at byte " << at;
            at += point.length;
        }
    }
}

}  // namespace
}  // namespace harness::detail

#pragma once

// Whether a test's name matches one of the command line's filters: by
// substring, or with --exact by equality. Built once per list of filters, then
// asked once per test in time linear in the name's length, however many
// filters there are, so a thousand filters over a large table cost little
// more than one.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace harness::detail {

class NameMatcher {
public:
    // Matches a name that contains one of `patterns` as a substring of its
    // bytes, or with `exact` a name equal to one. With no patterns it matches
    // nothing; an empty pattern matches every name, as the empty substring
    // does. Keeps views of `patterns`, which must outlive the matcher.
    NameMatcher(std::span<const std::string> patterns, bool exact);

    [[nodiscard]] bool matches(std::string_view name) const;

private:
    // A state of the substring automaton: the trie node of one prefix of a
    // pattern, with its edges sorted by byte, the state of the longest proper
    // suffix of that prefix which is also a prefix of a pattern, and whether a
    // pattern ends here or at any state on that suffix chain.
    using Edge = std::pair<unsigned char, std::uint32_t>;
    struct State {
        std::vector<Edge> edges;
        std::uint32_t fallback = 0;
        bool accepts = false;
    };

    void add_pattern(std::string_view pattern);
    void link_fallbacks();
    [[nodiscard]] std::uint32_t edge(std::uint32_t state, unsigned char byte) const;
    [[nodiscard]] std::uint32_t step(std::uint32_t state, unsigned char byte) const;

    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    // With exact_ and at most this many names, a name is compared with each
    // (most differ in length or in their first bytes): cheaper than hashing
    // it, which a run alone of one test of thousands pays for every test.
    static constexpr std::size_t kFewNames = 8;

    bool exact_;
    std::vector<std::string_view> few_;           // with exact_, up to kFewNames
    std::unordered_set<std::string_view> names_;  // with exact_, more
    std::vector<State> states_;                   // without; states_[0] is the root
    // The root's edges as a table: most bytes of most names lead back to it.
    std::vector<std::uint32_t> root_edges_;
};

}  // namespace harness::detail

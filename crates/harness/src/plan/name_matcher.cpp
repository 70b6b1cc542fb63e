/*
 * Answers whether a name matches one of a fixed set of patterns. Exact matching looks the name up
 * in a short list or a hash set. Substring matching runs an Aho-Corasick automaton: the
 * constructor enters each pattern into a trie, copies the root's edges into a table and links the
 * fallbacks, in that order. After that, matches only reads, taking one step per byte and stopping
 * at the first accepting state.
 */
#include "plan/name_matcher.hpp"

#include <algorithm>
#include <deque>

namespace harness::detail {

NameMatcher::NameMatcher(std::span<const std::string> patterns, bool exact) : exact_(exact) {
    if (exact_) {
        if (patterns.size() <= kFewNames) {
            few_.assign(patterns.begin(), patterns.end());
            return;
        }
        names_.reserve(patterns.size());
        names_.insert(patterns.begin(), patterns.end());
        return;
    }
    if (patterns.empty()) {
        // An empty states_ is how matches recognizes that there are no patterns.
        return;
    }
    states_.emplace_back();
    for (const std::string& pattern : patterns) {
        add_pattern(pattern);
    }
    // Filled before link_fallbacks, which reads this table through edge whenever a fallback
    // reaches the root.
    root_edges_.assign(256, kNone);
    for (const auto& [byte, next] : states_[0].edges) {
        root_edges_[byte] = next;
    }
    link_fallbacks();
}

bool NameMatcher::matches(std::string_view name) const {
    if (exact_) {
        // names_ is filled only from more than kFewNames patterns, so when it is empty, few_ holds
        // them all.
        return names_.empty() ? std::ranges::find(few_, name) != few_.end() : names_.contains(name);
    }
    if (states_.empty()) {
        return false;
    }
    std::uint32_t state = 0;
    // An empty pattern ends at the root. Checking here lets it match the empty name too, for which
    // the loop never runs.
    if (states_[state].accepts) {
        return true;
    }
    for (const char c : name) {
        // char may be signed; without the cast, a byte such as 0xC3 could become a negative value.
        state = step(state, static_cast<unsigned char>(c));
        if (states_[state].accepts) {
            return true;
        }
    }
    return false;
}

void NameMatcher::add_pattern(std::string_view pattern) {
    std::uint32_t state = 0;
    for (const char c : pattern) {
        const auto byte = static_cast<unsigned char>(c);
        auto& edges = states_[state].edges;
        const auto at = std::ranges::lower_bound(edges, byte, {}, &Edge::first);
        if (at != edges.end() && at->first == byte) {
            state = at->second;
            continue;
        }
        const auto next = static_cast<std::uint32_t>(states_.size());
        // The edge goes in before states_ grows, since emplace_back may move the states and leave
        // `edges` dangling. Inserting at the lower bound keeps the edges sorted for the binary
        // search in edge.
        edges.insert(at, {byte, next});
        states_.emplace_back();
        state = next;
    }
    states_[state].accepts = true;
}

// Breadth first, so every state's fallback, being shallower, is settled
// before the states below it need it.
void NameMatcher::link_fallbacks() {
    std::deque<std::uint32_t> pending;
    // States one byte deep are set apart because the general loop below would find each as its own
    // fallback, and following it would never end.
    for (const auto& [byte, next] : states_[0].edges) {
        states_[next].fallback = 0;
        states_[next].accepts = states_[next].accepts || states_[0].accepts;
        pending.push_back(next);
    }
    while (!pending.empty()) {
        const std::uint32_t state = pending.front();
        pending.pop_front();
        for (const auto& [byte, next] : states_[state].edges) {
            std::uint32_t fallback = states_[state].fallback;
            // For "abcd" and "bcx", the state "abc" is reached from "ab" by `c`. The fallback of
            // "ab" is "b", which has an edge for `c`, so "abc" falls back to "bc".
            while (fallback != 0 && edge(fallback, byte) == kNone) {
                fallback = states_[fallback].fallback;
            }
            const std::uint32_t target = edge(fallback, byte);
            states_[next].fallback = target == kNone ? 0 : target;
            // A shorter pattern may end inside a longer one: with "abcd" and "bc", the state "abc"
            // must accept, or "bc" would be missed in "abcx".
            states_[next].accepts =
                states_[next].accepts || states_[states_[next].fallback].accepts;
            pending.push_back(next);
        }
    }
}

std::uint32_t NameMatcher::edge(std::uint32_t state, unsigned char byte) const {
    if (state == 0) {
        return root_edges_[byte];
    }
    const auto& edges = states_[state].edges;
    const auto at = std::ranges::lower_bound(edges, byte, {}, &Edge::first);
    return at != edges.end() && at->first == byte ? at->second : kNone;
}

// The state after reading `byte` in `state`: follow the byte's edge, falling
// back to shorter suffixes until one has it; the root takes any byte. Each
// fallback makes the state shallower and each byte deepens it by one at most,
// so a name costs at most two steps per byte.
std::uint32_t NameMatcher::step(std::uint32_t state, unsigned char byte) const {
    for (;;) {
        const std::uint32_t next = edge(state, byte);
        if (next != kNone) {
            return next;
        }
        if (state == 0) {
            return 0;
        }
        state = states_[state].fallback;
    }
}

}  // namespace harness::detail

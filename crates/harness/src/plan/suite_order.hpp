#pragma once

// The order of a program of the GoogleTest-compatible front end: its tests
// as they were registered, each suite's together where its first test is;
// a shard counted over the tests that run; a shuffle that moves whole suites
// and the tests inside each, so a suite still runs in one stretch.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "plan/plan.hpp"

namespace harness::detail {

// The whole order: grouped, then the shard's share of the selection, then
// shuffled when the selection has a seed.
void order_as_registered(Plan& plan, const Selection& selection);

// The suite a test belongs to, read from its name: what comes before the
// first '.' ("Suite.Name", "Prefix/Suite.Name/0"), else before the last
// "::" (the harness's own names), else the whole name.
[[nodiscard]] std::string_view suite_of_name(std::string_view name);

// Table order, each suite's tests moved up to its first one.
void group_by_suite(std::vector<PlannedTest>& tests);

// Keeps `shard`'s share of the tests that run: the n-th of them, counted in
// order, when n modulo the total is the index. Ignored tests are not
// counted: each goes with the shard of the next test that runs, so every
// shard's report names a disabled test in one shard only. Returns how many
// it dropped.
std::size_t keep_shard_of_runnable(std::vector<PlannedTest>& tests, const Shard& shard);

// Shuffles the order of the suites and, by seeds drawn in turn, that of the
// tests inside each. `tests` holds each suite's tests together.
void shuffle_suites(std::vector<PlannedTest>& tests, std::uint64_t seed);

}  // namespace harness::detail

#pragma once

// Where the executors of a front-end run take their work as they go: the
// suites that run one test at a time, in start order, on memory that the
// reporter made before its first executor started and that every executor
// maps. An executor claims one suite at a time, whole, and runs its tests
// one after another; a suite is claimed by exactly one executor, which the
// board names, so that when an executor dies the reporter knows which
// suites it had taken, whatever moment it died at. A suite not yet claimed
// waits for whichever executor asks next.
//
// The claim is a compare-and-swap on the suite's owner, made before the
// cursor moves past it: an executor that dies between the two leaves a
// suite owned (the reporter gives its tests to another executor) and the
// cursor behind it (the next claimer moves it on), never a suite that no
// one owns behind the cursor.
//
// Like the channel, the board can be written by a test that writes through
// a wild pointer: the reporter reads only the owners and the cursor here,
// and keeps where each suite begins and ends to itself.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace harness::detail {

// One suite's tests: positions [begin, end) in the plan.
struct SuiteSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

class SuiteBoard {
public:
    // The owner of a suite the reporter took itself (to fail its first
    // test, when executors die before they claim one).
    static constexpr std::uint32_t kReporter = ~std::uint32_t{0};

    // A board of `suites`, in the order they are claimed, over a plan of
    // `tests` tests; an error naming what could not be made.
    [[nodiscard]] static std::expected<std::unique_ptr<SuiteBoard>, std::string> create(
        std::span<const SuiteSpan> suites, std::size_t tests);
    // The board behind `fd`, made by a reporter for a plan of `tests` tests.
    [[nodiscard]] static std::expected<std::unique_ptr<SuiteBoard>, std::string> attach(
        int fd, std::size_t tests);
    ~SuiteBoard();
    SuiteBoard(const SuiteBoard&) = delete;
    SuiteBoard& operator=(const SuiteBoard&) = delete;

    // Through which an executor that starts the program again maps it.
    [[nodiscard]] int descriptor() const { return fd_; }
    [[nodiscard]] std::size_t size() const { return suites_; }

    // Claims the next suite nobody has for `claimer` (not 0): its place on
    // the board, or nullopt when every suite is claimed.
    [[nodiscard]] std::optional<std::size_t> claim(std::uint32_t claimer);
    // The executor's side: the tests of suite `suite`, or nullopt where they
    // are not tests of the plan (scribbled over: its owner's death hands
    // them on).
    [[nodiscard]] std::optional<SuiteSpan> tests_of(std::size_t suite) const;

    // The reporter's side: who claimed suite `suite` (0: nobody yet), and
    // the first suite the cursor has not passed.
    [[nodiscard]] std::uint32_t owner(std::size_t suite) const;
    [[nodiscard]] std::size_t cursor() const;

private:
    struct Header;
    struct Entry;

    [[nodiscard]] static std::size_t bytes_for(std::size_t suites);

    SuiteBoard(void* memory, std::size_t bytes, int fd, std::size_t suites, std::size_t tests);

    void* const memory_;
    const std::size_t bytes_;
    const int fd_;
    const std::size_t suites_;
    const std::size_t tests_;
    Header* const header_;
    Entry* const entries_;
};

}  // namespace harness::detail

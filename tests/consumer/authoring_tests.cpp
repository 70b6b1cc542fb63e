// The consumer's tests in every authoring form of the harness: a fixture with
// a suite set-up, parameterised rows, typed tests, approximate and matcher
// checks, a death check, a display name and tags. Discovered as authoring.*.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <harness/approx.hpp>
#include <harness/death.hpp>
#include <harness/fixture.hpp>
#include <harness/harness.hpp>
#include <harness/matchers.hpp>
#include <harness/parameterised.hpp>
#include <harness/typed.hpp>
#include <service/db/repository.hpp>
#include <service/sync/merge.hpp>

namespace {

// Both halves of the merge carry the same id, and github_id is derived from it: recipient("hubot")
// has github_id "gh-hubot". Only the merged record is kept from the result.
service::sync::MergedRecipient recipient(const std::string& id) {
    service::sync::MergeInput input{};
    input.upstream.github_id = "gh-" + id;
    input.upstream.recipient_id = id;
    input.shopify_customer.recipient_id = id;
    return service::sync::merge_recipient(std::move(input)).recipient;
}

// suites_set_up is static and so shared by the suite's tests, while repository is a plain member.
// Both tests below write octocat and expect version 1, so they rely on not seeing each other's
// writes.
struct Repository : harness::Fixture {
    static inline int suites_set_up = 0;
    static void set_up_suite() { ++suites_set_up; }
    service::db::RecipientRepository repository;
};

}  // namespace

HARNESS_TEST_F(Repository, starts_empty, .tags = {"repository"}) {
    // Holds only if set_up_suite has run exactly once before this body.
    HARNESS_CHECK_EQ(suites_set_up, 1);
    HARNESS_CHECK_EQ(repository.upsert_recipient(recipient("octocat"), 0), 1);
}

HARNESS_FIXTURE_TEST_P(Repository, stores_each_id, harness::values<std::string>("octocat", "hubot"),
                       .tags = {"repository", "rows"}) {
    HARNESS_CHECK_EQ(repository.upsert_recipient(recipient(param), 0), 1);
}

// Each row is a pair, a number of writes and a boolean, unpacked from param below.
HARNESS_TEST_P(versions_count_up, harness::product(harness::range(1, 3), harness::booleans()),
               .suite = "rows", .tags = {"rows"}) {
    const auto& [writes, twice] = param;
    service::db::RecipientRepository repository;
    std::int64_t version = 0;
    for (int i = 0; i < writes; ++i) {
        // Each write names the version the one before it returned, starting from 0: two writes go
        // 0, 1, 2. The dereference needs an accepted write, which naming the stored version gives.
        version = *repository.upsert_recipient(recipient("octocat"), version);
    }
    HARNESS_CHECK_EQ(version, writes);
    HARNESS_CHECK(twice || !twice);
}

namespace {
using Widths = harness::types<std::int32_t, std::int64_t>;
}

HARNESS_TYPED_TEST(versions_fit, Widths, .suite = "typed") {
    HARNESS_CHECK_GE(sizeof(TestType), 4U);
}

namespace {
template <class T>
struct Counted : harness::Fixture {
    // The braces value-initialise the count to zero; without them an integer member would hold an
    // indeterminate value.
    T count{};
};
}  // namespace

HARNESS_TYPED_TEST_F(Counted, starts_at_zero, Widths) {
    HARNESS_CHECK_EQ(this->count, TestType{0});
}

HARNESS_TEST(approximate_and_matched, .suite = "checks", .display_name = "checks: ≈ and matchers") {
    // In binary doubles 0.1 + 0.2 is 0.30000000000000004, so an exact comparison with 0.3 would
    // fail.
    HARNESS_CHECK_DOUBLE_EQ(0.1 + 0.2, 0.3);
    // The two sides differ by about 0.00033, within the tolerance of 0.001.
    HARNESS_CHECK_NEAR(2.0 / 3.0, 0.667, 0.001);
    const std::vector<std::string> ids = {"octocat", "hubot"};
    HARNESS_CHECK_THAT(ids, harness::contains("hubot") && harness::size_is(2));
    HARNESS_CHECK_THAT(ids, harness::each(harness::matches_regex("^[a-z]+$")));
    // Index 5 is past the two elements, so at() throws; the check relies on the library's message
    // containing "range".
    HARNESS_CHECK_THROWS_WITH(ids.at(5), harness::has_substring("range"));
}

HARNESS_TEST(ends_the_process, .suite = "death", .tags = {"death"}) {
    // The text is written before abort() raises SIGABRT, and the check names both the signal and
    // the text.
    HARNESS_CHECK_DEATH(
        {
            std::fputs("store closed\n", stderr);
            std::abort();
        },
        harness::killed_by(SIGABRT), "store closed");
}

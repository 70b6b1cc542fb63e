// The snapshot API's cases (testing/snapshot_suite.hpp) over the in-memory
// repository; the durable stores' contract suite runs the same cases over
// each store.

#include <gtest/gtest.h>

#include <service/api/recipients.hpp>

#include "testing/repository_as_store.hpp"
#include "testing/snapshot_suite.hpp"

namespace service::test_inputs {

INSTANTIATE_TYPED_TEST_SUITE_P(Repository, SnapshotContract, ::testing::Types<MemorySubject>);

}  // namespace service::test_inputs

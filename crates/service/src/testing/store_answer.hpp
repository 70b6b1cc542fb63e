#pragma once

// Test-only: what a store answered, for tests that expect it to answer. A
// store that could not answer is a failed check naming its message, and the
// test goes on with an empty answer.

#include <gtest/gtest.h>

#include <utility>

#include <service/db/recipient_store.hpp>

namespace service::test_inputs {

template <typename T>
T answer(db::StoreResult<T> result) {
    if (!result.has_value()) {
        ADD_FAILURE() << result.error().message;
        return T{};
    }
    return std::move(*result);
}

inline void answer(const db::StoreResult<void>& result) {
    EXPECT_TRUE(result.has_value()) << result.error().message;
}

}  // namespace service::test_inputs

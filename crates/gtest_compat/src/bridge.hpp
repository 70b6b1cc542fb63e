#pragma once

// The library's side of the bridge its headers declare: a position as the
// harness takes it.

#include <gtest/internal/bridge.h>

#include <harness/detail/source_position.hpp>

namespace testing::internal {

[[nodiscard]] inline ::harness::detail::SourcePosition PositionOf(const SourcePoint& where) {
    return {.file = where.file, .line = where.line, .column = where.column};
}

}  // namespace testing::internal

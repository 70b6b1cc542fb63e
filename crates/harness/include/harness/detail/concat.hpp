#pragma once

// The one token paste of the harness's macros: `a` and `b` joined after
// both are expanded, so `__COUNTER__` and `__LINE__` give their values.

#define HARNESS_DETAIL_CONCAT_(a, b) a##b
#define HARNESS_DETAIL_CONCAT(a, b) HARNESS_DETAIL_CONCAT_(a, b)

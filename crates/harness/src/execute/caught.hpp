#pragma once

// What the harness says of an exception it caught, and the one catch that
// lets a failed check's unwinding and a skip pass on to the harness.

#include <string>

namespace harness::detail {

// Inside a handler: the type of the exception being handled, by its readable
// name; and that name followed by ": " and the quoted what() for a
// std::exception.
[[nodiscard]] std::string current_exception_type();
[[nodiscard]] std::string current_exception_description();

// Runs `body(context)`. A failed check's unwinding and a skip pass through,
// on to the harness; any other exception is caught, and `caught(out)` is
// called inside its handler. Returns whether the body threw.
bool run_catching_all_else(void (*body)(void*), void* context, void (*caught)(void*), void* out);

}  // namespace harness::detail

/*
 * Describes the exception being handled and runs a body under a catch that spares the harness's
 * own two signals. run_catching_all_else calls `caught` while its handler is still active, which
 * is what lets such a callback use the two describing functions.
 */
#include "execute/caught.hpp"

#include <cxxabi.h>

#include <exception>
#include <typeinfo>

#include <harness/render.hpp>

#include "execute/failure.hpp"
#include "execute/test_state.hpp"

namespace harness::detail {

std::string current_exception_type() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        return "an exception of an unknown type";
    }
    return demangled(type->name());
}

std::string current_exception_description() {
    std::string description = current_exception_type();
    try {
        // Rethrows only to reach what(); with no exception being handled, this would call
        // std::terminate.
        throw;
    } catch (const std::exception& error) {
        description += ": ";
        append_quoted(description, error.what());
    } catch (...) {
        // No message: the type is all there is to say.
        return description;
    }
    return description;
}

bool run_catching_all_else(void (*body)(void*), void* context, void (*caught)(void*), void* out) {
    try {
        body(context);
        // The two handlers below must stay ahead of the catch-all, or it would swallow them.
        return false;
    } catch (const CheckFailed&) {
        throw;
    } catch (const SkipRequested&) {
        throw;
    } catch (...) {
        caught(out);
        return true;
    }
}

}  // namespace harness::detail

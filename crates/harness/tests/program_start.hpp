#pragma once

// How a fixture program can start as the programs that give a run its
// harder cases do, each asked for by an environment variable of its own.

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace harness::testing {

// `thread_first` set to 1: the program has a thread of its own before the
// harness starts, as a main that starts a service might, so its executors
// are the program started again. `dies_as_executor` set: started again so,
// the program dies before the harness runs, as a broken start-up would.
inline void act_out_program_start(const char* thread_first, const char* dies_as_executor) {
    if (const char* first = std::getenv(thread_first);
        first != nullptr && std::string_view(first) == "1") {
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }).detach();
    }
    if (std::getenv(dies_as_executor) != nullptr &&
        std::getenv("SERVICE_TEST_EXECUTOR") != nullptr) {
        std::abort();
    }
}

}  // namespace harness::testing

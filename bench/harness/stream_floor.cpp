// What chatty tests on many threads cost with no harness at all: THREADS
// threads (the first argument, default 1) share 1,000 "tests", each writing
// 1 MB to std::cout in lines of 100 bytes, one insertion per line, as
// harness_chatty's do; std::cout's buffer hands each thread's writes to a
// buffer of that thread's own. Whatever this costs beyond one thread is the
// standard library's: every insertion of text stores into the one std::cout
// object (its width), which all threads share.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kTests = 1'000;
constexpr std::size_t kBytes = 1'000'000;
constexpr std::size_t kBuffer = std::size_t{1} << 20;

thread_local char* t_buffer = nullptr;
thread_local std::size_t t_used = 0;

// Keeps the last megabyte each thread wrote, in that thread's own buffer.
class PerThreadBuffer final : public std::streambuf {
protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const auto size = static_cast<std::size_t>(count);
        if (t_used + size > kBuffer) {
            t_used = 0;
        }
        std::memcpy(t_buffer + t_used, text, size);
        t_used += size;
        return count;
    }
    int_type overflow(int_type ch) override {
        const char c = traits_type::to_char_type(ch);
        xsputn(&c, 1);
        return ch;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t threads = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1;
    PerThreadBuffer buffer;
    std::streambuf* const real = std::cout.rdbuf(&buffer);
    const std::string line = std::string(99, 'x') + '\n';
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            const auto own = std::make_unique_for_overwrite<char[]>(kBuffer);
            t_buffer = own.get();
            while (next.fetch_add(1) < kTests) {
                for (std::size_t written = 0; written < kBytes; written += line.size()) {
                    std::cout << line;
                }
            }
        });
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    std::cout.rdbuf(real);
    return 0;
}

#pragma once

// Per-thread capture of std::cout, std::cerr and std::clog. While a
// CaptureScope is alive, the three streams write through a router: a thread
// that has a capture buffer set writes into it, every other thread writes to
// the real stream as before. Standard output and standard error go to the
// same buffer so their order is kept.

#include <streambuf>
#include <string>

namespace harness::detail {

class CaptureScope {
public:
    CaptureScope();
    ~CaptureScope();
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

private:
    class Router final : public std::streambuf {
    public:
        explicit Router(std::streambuf* real) : real_(real) {}
        std::streambuf* real() const { return real_; }

    protected:
        int_type overflow(int_type ch) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        std::streambuf* real_;
    };

    Router out_;
    Router err_;
    Router log_;
};

// Sends the calling thread's writes through the routed streams to `sink`, or
// with nullptr back to the real streams. Has no effect without a CaptureScope.
void set_thread_capture(std::string* sink);

}  // namespace harness::detail

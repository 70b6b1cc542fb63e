#include "capture.hpp"

#include <iostream>

namespace harness::detail {
namespace {
thread_local std::string* t_sink = nullptr;
}  // namespace

void set_thread_capture(std::string* sink) {
    t_sink = sink;
}

CaptureScope::CaptureScope()
    : out_(std::cout.rdbuf()), err_(std::cerr.rdbuf()), log_(std::clog.rdbuf()) {
    std::cout.flush();
    std::cout.rdbuf(&out_);
    std::cerr.rdbuf(&err_);
    std::clog.rdbuf(&log_);
}

CaptureScope::~CaptureScope() {
    std::cout.rdbuf(out_.real());
    std::cerr.rdbuf(err_.real());
    std::clog.rdbuf(log_.real());
}

// The router keeps no buffer of its own, so every write reaches it and is
// sorted by the writing thread at that moment.
CaptureScope::Router::int_type CaptureScope::Router::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
        return traits_type::not_eof(ch);
    }
    if (t_sink != nullptr) {
        t_sink->push_back(traits_type::to_char_type(ch));
        return ch;
    }
    return real_->sputc(traits_type::to_char_type(ch));
}

std::streamsize CaptureScope::Router::xsputn(const char* text, std::streamsize count) {
    if (t_sink != nullptr) {
        t_sink->append(text, static_cast<std::size_t>(count));
        return count;
    }
    return real_->sputn(text, count);
}

int CaptureScope::Router::sync() {
    return t_sink != nullptr ? 0 : real_->pubsync();
}

}  // namespace harness::detail

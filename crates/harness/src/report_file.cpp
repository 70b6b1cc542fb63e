#include "report_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>
#include <variant>
#include <vector>

#include "fd_stream.hpp"
#include "output.hpp"
#include "text.hpp"

namespace harness::detail {
namespace {

// JSON Lines, appended: every event goes out as soon as it is written.
class JsonFile final : public Listener {
public:
    JsonFile(std::unique_ptr<Output> output, const ReportSettings& settings, std::string path)
        : output_(std::move(output)),
          reporter_(make_json_reporter(output_->stream(), settings)),
          path_(std::move(path)) {}

    void run_start(std::size_t tests, std::optional<std::uint64_t> shuffle_seed) override {
        reporter_->run_start(tests, shuffle_seed);
        output_->stream().flush();
    }
    void test_start(const TestDescriptor& test) override {
        reporter_->test_start(test);
        output_->stream().flush();
    }
    void test_running_long(const TestDescriptor& test,
                           std::chrono::milliseconds threshold) override {
        reporter_->test_running_long(test, threshold);
        output_->stream().flush();
    }
    void test_result(const TestDescriptor& test, const TestResult& result) override {
        reporter_->test_result(test, result);
        output_->stream().flush();
    }
    void run_finish(const RunRecord& record) override {
        reporter_->run_finish(record);
        output_->stream().flush();
    }

    [[nodiscard]] bool output_lost() const override { return output_->stream().fail(); }
    [[nodiscard]] std::optional<std::string> close_output() override {
        return output_->finish("writing the report file " + path_);
    }

private:
    std::unique_ptr<Output> output_;
    std::unique_ptr<Reporter> reporter_;
    std::string path_;
};

// Creates a file of its own beside `path`, with the permissions a new file
// of the process gets: opened, not made by mkstemp, whose 0600 would need the
// process's umask changed while other threads create files.
int create_beside(const std::string& path, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
        temporary = path + ".tmp" + std::to_string(::getpid()) + "." +
                    std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
}

// Writes `text` to a new file beside `path` and renames it over `path`, so a
// reader sees either the last version or this one, never a torn one.
// Returns the errno of a failure, or 0.
int replace_file(const std::string& path, std::string_view text) {
    std::string temporary;
    const int fd = create_beside(path, temporary);
    if (fd < 0) {
        return errno;
    }
    int error = write_fully(fd, text);
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
    }
    return error;
}

// JUnit: one document whose counts stand at its head, so every version is
// written whole. A thread of its own keeps the reporter and writes a new
// version whenever tests finished since the last one, so the run never waits
// for the file, and a burst of results costs one version, not one each.
class JunitFile final : public Listener {
public:
    JunitFile(const ReportSettings& settings, std::string path)
        : reporter_(make_junit_reporter(document_, settings)),
          path_(std::move(path)),
          writer_([this] { write_versions(); }) {}

    ~JunitFile() override {
        post(Finish{});
        if (writer_.joinable()) {
            writer_.join();
        }
    }
    JunitFile(const JunitFile&) = delete;
    JunitFile& operator=(const JunitFile&) = delete;

    void run_start(std::size_t tests, std::optional<std::uint64_t> shuffle_seed) override {
        post(Start{tests, shuffle_seed});
    }
    void test_result(const TestDescriptor& test, const TestResult& result) override {
        post(Result{&test, result});
    }
    void run_finish(const RunRecord& record) override { post(Finish{record}); }

    [[nodiscard]] std::optional<std::string> close_output() override {
        post(Finish{});
        if (writer_.joinable()) {
            writer_.join();
        }
        if (error_ == 0) {
            return std::nullopt;
        }
        return "io error when writing the report file " + path_ + ": " + describe_errno(error_);
    }

private:
    struct Start {
        std::size_t tests;
        std::optional<std::uint64_t> shuffle_seed;
    };
    struct Result {
        const TestDescriptor* test;
        TestResult result;
    };
    // With the run's record when the run ended; without, when the file
    // closes without one (the last version then stays as it is).
    struct Finish {
        std::optional<RunRecord> record;
    };
    using Event = std::variant<Start, Result, Finish>;

    void post(Event event) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return;
            }
            closed_ = std::holds_alternative<Finish>(event);
            pending_.push_back(std::move(event));
        }
        wake_.notify_one();
    }

    // The writer thread: takes what was posted, then writes one version.
    void write_versions() {
        std::vector<Event> batch;
        for (bool done = false; !done;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !pending_.empty(); });
                batch.swap(pending_);
            }
            std::optional<RunRecord> last;
            for (Event& event : batch) {
                if (auto* start = std::get_if<Start>(&event)) {
                    started_ = std::chrono::steady_clock::now();
                    reporter_->run_start(start->tests, start->shuffle_seed);
                } else if (auto* result = std::get_if<Result>(&event)) {
                    count(result->result.status);
                    reporter_->test_result(*result->test, result->result);
                } else {
                    last = std::move(std::get<Finish>(event).record);
                    done = true;
                }
            }
            batch.clear();
            if (!done || last) {
                write_version(last ? *last : so_far());
            }
        }
    }

    void count(Status status) {
        switch (status) {
            case Status::Passed:
                ++so_far_.passed;
                break;
            case Status::Failed:
                ++so_far_.failed;
                break;
            case Status::Ignored:
                ++so_far_.ignored;
                break;
        }
    }

    [[nodiscard]] RunRecord so_far() const {
        RunRecord record;
        record.counts = so_far_;
        record.elapsed = std::chrono::steady_clock::now() - started_;
        return record;
    }

    void write_version(const RunRecord& record) {
        if (error_ != 0) {
            return;
        }
        document_.str({});
        document_.clear();
        reporter_->run_finish(record);
        error_ = replace_file(path_, document_.view());
    }

    // The writer thread's own, once it runs.
    std::ostringstream document_;
    std::unique_ptr<Reporter> reporter_;
    Counts so_far_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    int error_ = 0;  // read by the main thread after the writer has ended

    const std::string path_;
    // State below is protected by mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Event> pending_;
    bool closed_ = false;

    std::thread writer_;  // last: it starts once everything above exists
};

}  // namespace

std::expected<std::unique_ptr<Listener>, std::string> open_report_file(
    const ReportFile& file, const ReportSettings& settings) {
    auto output = Output::create_file(file.path);
    if (!output) {
        return std::unexpected("cannot create the report file " + file.path + ": " +
                               describe_errno(output.error()));
    }
    if (file.format == Format::Json) {
        return std::make_unique<JsonFile>(std::move(*output), settings, file.path);
    }
    // Created above so that a path that cannot be written is an error at
    // start; every version replaces it whole.
    ReportSettings junit = settings;
    junit.junit_strict = file.strict;
    return std::make_unique<JunitFile>(junit, file.path);
}

}  // namespace harness::detail

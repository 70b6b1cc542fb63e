#include "reporters/report_file.hpp"

#include <unistd.h>

#include <sstream>
#include <vector>

#include "io/output.hpp"
#include "io/text.hpp"
#include "reporters/version_pacing.hpp"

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
    void run_finish(const RunSummary& record) override {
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

// About what a test case adds to the JUnit document: its element, with its
// name and its class (taken as long as the name), its source position unless
// strict, its failure's message twice (as an attribute and as text) and the
// output it shows.
std::size_t junit_case_bytes(const TestDescriptor& test, const TestResult& result,
                             const ReportSettings& settings) {
    constexpr std::size_t kElement = 48;   // <testcase classname="" name="" time="0.000"/>
    constexpr std::size_t kPosition = 20;  // file="" line="..."
    const bool failed = result.status == Verdict::Failed;
    return kElement + 2 * test.name.size() +
           (settings.junit_strict ? 0 : kPosition + test.source_file.size()) +
           2 * result.failure_message.size() +
           (failed || settings.show_output ? result.output.size() : 0);
}

// JUnit: one document whose counts stand at its head, so every version is
// written whole, a new one as VersionPacing says: at a result, or at a flush
// once one is due by time. The reporter, which never runs a test, keeps it
// on its one thread; its executors never wait for it. What holds no
// document (a FIFO, a device) gets only the last version, when the file is
// closed.
class JunitFile final : public Listener {
public:
    JunitFile(const ReportSettings& settings, OutputPlace place)
        : reporter_(make_junit_reporter(document_, settings)),
          settings_(settings),
          place_(std::move(place)) {}

    void run_start(std::size_t tests, std::optional<std::uint64_t> shuffle_seed) override {
        started_ = std::chrono::steady_clock::now();
        reporter_->run_start(tests, shuffle_seed);
    }
    void test_result(const TestDescriptor& test, const TestResult& result) override {
        if (finished_) {
            return;
        }
        count(result.status);
        reporter_->test_result(test, result);
        pacing_.grew(junit_case_bytes(test, result, settings_));
        flush();
    }
    void flush() override {
        if (!finished_ && next_version_due() <= VersionPacing::Clock::now()) {
            write_version(so_far());
        }
    }
    // The last version: the run's own record.
    void run_finish(const RunSummary& record) override {
        if (!finished_) {
            write_version(record);
            finished_ = true;
        }
    }

    [[nodiscard]] std::optional<std::string> close_output() override {
        // Closed without the run's record: what finished so far, unless
        // that is out.
        if (!finished_ && pacing_.unwritten()) {
            write_version(so_far());
        }
        finished_ = true;
        // Into what holds no document the last version goes from here, in
        // its turn among the run's outputs: after the report on standard
        // output, which /dev/stdout may be.
        if (!place_.holds_document() && rendered_ && error_ == 0) {
            error_ = place_.write_once(document_.view());
            rendered_ = false;
        }
        if (error_ == 0) {
            return std::nullopt;
        }
        return io_error("writing the report file " + place_.path(), error_);
    }

private:
    // None before the end into what holds no document, and none after a
    // version could not be written.
    [[nodiscard]] VersionPacing::Clock::time_point next_version_due() const {
        return place_.holds_document() && error_ == 0 ? pacing_.due()
                                                      : VersionPacing::Clock::time_point::max();
    }

    void count(Verdict status) {
        switch (status) {
            case Verdict::Passed:
                ++so_far_.passed;
                break;
            case Verdict::Failed:
                ++so_far_.failed;
                break;
            case Verdict::Ignored:
                ++so_far_.ignored;
                break;
        }
    }

    [[nodiscard]] RunSummary so_far() const {
        RunSummary record;
        record.counts = so_far_;
        record.elapsed = std::chrono::steady_clock::now() - started_;
        return record;
    }

    void write_version(const RunSummary& record) {
        if (error_ != 0) {
            return;
        }
        document_.str({});
        document_.clear();
        reporter_->run_finish(record);
        rendered_ = true;
        if (place_.holds_document()) {
            error_ = place_.replace(document_.view());
            pacing_.wrote(document_.view().size(), VersionPacing::Clock::now());
        }
    }

    std::ostringstream document_;
    std::unique_ptr<Reporter> reporter_;
    Counts so_far_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    VersionPacing pacing_{started_};
    bool rendered_ = false;
    bool finished_ = false;
    int error_ = 0;

    const ReportSettings settings_;
    const OutputPlace place_;
};

}  // namespace

std::string report_file_error(const std::string& path, int error) {
    return "cannot create the report file " + path + ": " + describe_errno(error);
}

std::expected<std::unique_ptr<Listener>, std::string> open_report_file(
    const ReportFile& file, OutputPlace place, const ReportSettings& settings) {
    const auto cannot = [&](int error) {
        return std::unexpected(report_file_error(file.path, error));
    };
    if (file.format == Format::Json) {
        auto output = Output::open(std::move(place));
        if (!output) {
            return cannot(output.error());
        }
        return std::make_unique<JsonFile>(std::move(*output), settings, file.path);
    }
    // Emptied now, so that a run that dies before its first version leaves
    // no older report behind, and a path no version could be written to is
    // an error at start.
    if (place.holds_document()) {
        const auto fd = place.open_for_writing(true);
        if (!fd) {
            return cannot(fd.error());
        }
        ::close(*fd);
        if (const int error = place.check_replaceable(); error != 0) {
            return cannot(error);
        }
    } else if (const int error = place.check_writable(); error != 0) {
        return cannot(error);
    }
    ReportSettings junit = settings;
    junit.junit_strict = file.strict;
    return std::make_unique<JunitFile>(junit, std::move(place));
}

}  // namespace harness::detail

// JSON Lines: one object per event, each on its own line, so a consumer can
// follow a run as it happens.

#include <chrono>
#include <span>
#include <string>

#include "io/text.hpp"
#include "reporters/reporter.hpp"

namespace harness::detail {
namespace {

// Builds one object; fields are appended in the order given.
class Object {
public:
    // The value goes through append_json_string, while field() writes the key as it stands, so
    // keys must need no escaping.
    Object& text(std::string_view key, std::string_view value) {
        field(key);
        line_ += '"';
        append_json_string(line_, value);
        line_ += '"';
        return *this;
    }
    Object& texts(std::string_view key, std::span<const std::string_view> values) {
        field(key);
        line_ += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Each value closes its own quote, so only the opening one differs between the first
            // and the rest; an empty span gives [].
            line_ += i == 0 ? "\"" : ", \"";
            append_json_string(line_, values[i]);
            line_ += '"';
        }
        line_ += ']';
        return *this;
    }
    Object& number(std::string_view key, std::uint64_t value) {
        field(key);
        line_ += std::to_string(value);
        return *this;
    }
    Object& flag(std::string_view key, bool value) {
        field(key);
        line_ += value ? "true" : "false";
        return *this;
    }
    // Appended without quotes, so the text from seconds() stands as a JSON number.
    Object& time(std::string_view key, std::chrono::nanoseconds duration) {
        field(key);
        line_ += seconds(duration, 6);
        return *this;
    }
    // Must be the last call on an object, and made once: it closes the brace. The newline goes out
    // in the same string as the object, which keeps one event to one line.
    void write(std::ostream& out) {
        line_ += " }\n";
        out << line_;
    }

private:
    void field(std::string_view key) {
        // A size of 1 means that only the opening brace is there, so the first field takes no
        // comma: text("type", "test") makes the line { "type": "test" and the next field starts
        // with a comma.
        line_ += line_.size() == 1 ? " \"" : ", \"";
        line_ += key;
        line_ += "\": ";
    }
    std::string line_ = "{";
};

// The switch has no default; Other, and a value outside the enumeration, both reach the last
// return.
std::string_view kind_name(TestKind kind) {
    switch (kind) {
        case TestKind::Unit:
            return "unit";
        case TestKind::Integration:
            return "integration";
        case TestKind::Doc:
            return "doc";
        case TestKind::Other:
            break;
    }
    return "other";
}

// Keeps nothing between events: each method fills a local Object and writes it to out_, so a
// consumer has to match a test's start and result by name.
class JsonReporter final : public Reporter {
public:
    using Reporter::Reporter;

    void list_test(const TestDescriptor& test) override {
        Object event;
        event.text("type", "test")
            .text("event", "discovered")
            .text("name", test.name)
            .flag("ignore", test.ignored)
            .text("ignore_message", test.ignore_message.value_or(""))
            .text("source_path", test.source_file)
            .number("start_line", test.start_line)
            .number("start_col", test.start_column)
            .number("end_line", test.end_line)
            .number("end_col", test.end_column)
            .text("kind", kind_name(test.kind));
        // Only where given, so a listing of tests without them stays as it was.
        if (!test.display_name.empty()) {
            event.text("display_name", test.display_name);
        }
        if (!test.tags.empty()) {
            event.texts("tags", test.tags);
        }
        // The limits depend on the test's kind alone, so tests of one kind list the same two
        // numbers.
        if (settings_.list_limits) {
            const TimeThreshold& limit = settings_.limits.of(test.kind);
            event.number("warn_ms", static_cast<std::uint64_t>(limit.warn.count()))
                .number("critical_ms", static_cast<std::uint64_t>(limit.critical.count()));
        }
        event.write(out_);
    }

    // Writes nothing, so a listing holds only the "discovered" objects and its end is the end of
    // the stream.
    void list_finish(std::size_t /*tests*/) override {}

    void run_start(std::size_t tests, std::optional<std::uint64_t> shuffle_seed) override {
        Object event;
        event.text("type", "suite").text("event", "started").number("test_count", tests);
        // Tests whether a seed is present, not its value, so a seed of 0 is still written.
        if (shuffle_seed) {
            event.number("shuffle_seed", *shuffle_seed);
        }
        event.write(out_);
    }

    void test_start(const TestDescriptor& test) override {
        // The temporary Object lives until the end of the full expression, so the references its
        // methods return stay valid through write().
        Object().text("type", "test").text("event", "started").text("name", test.name).write(out_);
    }

    // Reports "timeout" without the threshold and ends nothing: a later test_result() still writes
    // that test's own outcome.
    void test_running_long(const TestDescriptor& test,
                           std::chrono::milliseconds /*threshold*/) override {
        Object().text("type", "test").text("event", "timeout").text("name", test.name).write(out_);
    }

    void test_result(const TestDescriptor& test, const TestResult& result) override {
        Object event;
        // The name comes before the event here, unlike in the other test events, because the event
        // depends on the status; consumers should read fields by key, not by position.
        event.text("type", "test").text("name", test.name);
        switch (result.status) {
            case Verdict::Passed:
                event.text("event", "ok");
                break;
            case Verdict::Failed:
                event.text("event", "failed");
                break;
            case Verdict::Ignored:
                event.text("event", "ignored");
                if (const auto reason = ignore_reason(test, result)) {
                    event.text("message", *reason);
                }
                // Leaves early, so an ignored test gets neither a time nor output, even when the
                // settings ask for them.
                event.write(out_);
                return;
        }
        if (settings_.report_time) {
            event.time("exec_time", result.duration);
        }
        const bool failed = result.status == Verdict::Failed;
        // A failed test shows its output whatever the settings say, a passed one only with
        // show_output. Empty output leaves the key out altogether.
        if (!result.output.empty() && (failed || settings_.show_output)) {
            event.text("stdout", result.output);
        }
        if (failed) {
            // Written even when empty, so a failed test's object has a message in every case,
            // while "reason" appears only for an exceeded time limit.
            event.text("message", result.failure_message);
            if (result.time_limit_exceeded) {
                event.text("reason", "time limit exceeded");
            }
        }
        event.write(out_);
    }

    // The event follows record.failed() rather than the failed count, and failures outside tests
    // are reported in the message, not added to that count.
    void run_finish(const RunSummary& record) override {
        const Counts& c = record.counts;
        Object event;
        event.text("type", "suite")
            .text("event", record.failed() ? "failed" : "ok")
            .number("passed", c.passed)
            .number("failed", c.failed)
            .number("ignored", c.ignored)
            .number("measured", c.measured)
            .number("filtered_out", c.filtered_out)
            .time("exec_time", record.elapsed);
        if (!record.failures_outside_tests.empty()) {
            std::string message;
            for (const std::string& failure : record.failures_outside_tests) {
                // Joins with a newline between entries: "a" and "b" become a single message of two
                // lines, which text() then passes through append_json_string like other values.
                message += message.empty() ? "" : "\n";
                message += failure;
            }
            event.text("message", message);
        }
        event.write(out_);
    }
};

}  // namespace

// The reporter writes to `out` at every event, so the stream must outlive it.
std::unique_ptr<Reporter> make_json_reporter(std::ostream& out, const ReportSettings& settings) {
    return std::make_unique<JsonReporter>(out, settings);
}

}  // namespace harness::detail

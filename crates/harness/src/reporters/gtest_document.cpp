// GoogleTest's XML and JSON documents of a run: suites in the order of the
// plan, each test with its file, line, status and result, failures and
// skips with their messages. Written whole when the run ends, as GoogleTest
// writes them; a run that dies leaves the document of the run before.

#include <array>
#include <cctype>
#include <chrono>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "events/suite_failure.hpp"
#include "execute/result_details.hpp"
#include "io/text.hpp"
#include "reporters/gtest_report.hpp"

namespace harness::detail {
namespace {

using SystemClock = std::chrono::system_clock;

// One planned or listed test, filled in stages: add() sets the descriptor and the disabled flag,
// test_start() the time, test_result() the outcome. The descriptor is pointed to, not owned, and
// is read again when the document is written, so it must live until then.
struct Case {
    const TestDescriptor* test;
    // Set from the plan's own ignored flag, so it means "not run this time". It is distinct from
    // the descriptor's ignored flag, which count() looks at as well.
    bool disabled = false;
    // Stays false when the run stops before the test reports; such a test is then shown and
    // counted as skipped.
    bool reported = false;
    TestResult result{};
    // The default is the clock's epoch, so a planned test that was never started prints as
    // 1970-01-01T00:00:00.
    SystemClock::time_point started{};
};

// A suite's tests in the order they were added, with its sums. The sums stay zero until count()
// fills them at the end of a run; a listing leaves them so. The name is a view, so the text behind
// it must outlive this object.
struct SuiteCases {
    std::string_view name;
    std::vector<Case> cases{};
    std::size_t failures = 0;
    std::size_t disabled = 0;
    std::size_t skipped = 0;
    std::chrono::nanoseconds elapsed{};
    // The start of the first test in the suite that is not disabled; empty when none started,
    // which timestamp() prints as the epoch.
    std::optional<SystemClock::time_point> started{};
    // The failures of the suite's own set-up or tear-down, which GoogleTest
    // 1.12 leaves out of its documents, so that a tool reading them would
    // take a failed run for a passed one; here they are a test case without
    // a name, counted among the suite's failures.
    std::vector<std::string> own_failures{};
};

// "2026-01-31T12:00:00.250" in coordinated universal time; the epoch for a
// test that never ran, as GoogleTest writes it.
std::string timestamp(std::optional<SystemClock::time_point> at, bool millis) {
    const SystemClock::time_point when = at.value_or(SystemClock::time_point{});
    const std::time_t whole = SystemClock::to_time_t(when);
    std::tm parts{};
    // The reentrant form fills the local struct rather than a buffer shared by the whole process.
    gmtime_r(&whole, &parts);
    char text[40];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    if (millis) {
        // The remainder keeps just the part below a second: 12250 ms since the epoch gives 250.
        // The format below pads it to three digits, so 5 ms reads ".005" and not ".5".
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()) % 1000;
        length += static_cast<std::size_t>(std::snprintf(text + length, sizeof text - length,
                                                         ".%03d", static_cast<int>(ms.count())));
    }
    return std::string(text, length);
}

// Seconds to the millisecond without trailing zeros, as "0.25" or "0".
std::string short_seconds(std::chrono::nanoseconds time) {
    // The cast drops what is below a millisecond, so 1999999 ns counts as 1 ms. Stripping zeros
    // relies on the text having a decimal point: "10.000" shrinks to "10." and the point ends the
    // loop before it can reach the zero of the 10.
    std::string text = seconds(std::chrono::duration_cast<std::chrono::milliseconds>(time), 3);
    while (text.ends_with('0')) {
        text.pop_back();
    }
    if (text.ends_with('.')) {
        text.pop_back();
    }
    return text;
}

// Escaped copy of the text. The flag is handed on to append_xml_text: the default is for values
// between quotes, while cdata() passes false.
std::string xml(std::string_view text, bool attribute = true) {
    std::string out;
    append_xml_text(out, text, attribute);
    return out;
}

// The result includes its quotes, so callers can use it directly as a member's value or key.
std::string json(std::string_view text) {
    std::string out = "\"";
    append_json_string(out, text);
    out += '"';
    return out;
}

// CDATA holds anything but its own end, which is split across two sections.
std::string cdata(std::string_view text) {
    // The text is converted before the search, so the terminator is looked for in exactly what
    // will be written.
    std::string body = xml(text, false);
    std::string out = "<![CDATA[";
    for (std::size_t at = 0;;) {
        const std::size_t end = body.find("]]>", at);
        if (end == std::string::npos) {
            out += body.substr(at);
            break;
        }
        // For "a]]>b" the first section holds "a", the terminator follows as ordinary text with
        // its ">" escaped, and a second section holds "b". A parser that joins the three pieces
        // gets the original text back.
        out += body.substr(at, end - at) + "]]>]]&gt;<![CDATA[";
        // When the text ends in the terminator, this equals the body's size, for which substr
        // returns an empty string, so the loop still ends normally.
        at = end + 3;
    }
    return out + "]]>";
}

// Collects events in memory and writes one document at the end. A listing goes through list_test()
// and then list_finish(). A run goes through run_plan(), which must register each test before its
// test_start() or test_result() arrives, and then run_finish(), which counts and writes. A failed
// write is kept in lost_ until close_output() hands it over.
class GtestDocument final : public Listener {
public:
    // The place is kept by reference, so it must outlive this listener.
    GtestDocument(GtestOutputFormat format, const OutputPlace& place)
        : format_(format), place_(place) {}

    // A listing's document names each test and where it is written.
    void list_test(const TestDescriptor& test) override { add(test, false); }
    void list_finish(std::size_t /*tests*/) override {
        write(format_ == GtestOutputFormat::Xml ? xml_listing() : json_listing());
    }
    void run_plan(std::span<const PlannedTest> tests) override {
        for (const PlannedTest& planned : tests) {
            // The plan decides whether a test is disabled here; a test that is marked ignored but
            // run anyway is added as enabled.
            add(*planned.test, planned.ignored);
        }
    }
    void run_start(std::size_t /*tests*/, std::optional<std::uint64_t> /*seed*/) override {
        started_ = SystemClock::now();
    }
    void test_start(const TestDescriptor& test) override {
        // at() throws std::out_of_range for a test that was never added. The lookup is by address,
        // so the event must carry the same descriptor object as the plan.
        const auto [suite, at] = where_.at(&test);
        suites_[suite].cases[at].started = SystemClock::now();
        // The first enabled test to start fixes the suite's time; later ones leave it alone, and
        // disabled ones do not set it.
        if (!suites_[suite].started && !suites_[suite].cases[at].disabled) {
            suites_[suite].started = suites_[suite].cases[at].started;
        }
    }
    void test_result(const TestDescriptor& test, const TestResult& result) override {
        const auto [suite, at] = where_.at(&test);
        Case& entry = suites_[suite].cases[at];
        entry.reported = true;
        entry.result = result;
        // Neither document prints a test's output, so the copy is dropped at once rather than held
        // for every test until the run ends.
        entry.result.output.clear();
    }
    void run_finish(const RunSummary& record) override;
    // Empty when no write failed. The message is moved out, so it can be collected once, after the
    // finishing event.
    [[nodiscard]] std::optional<std::string> close_output() override { return std::move(lost_); }

private:
    // Groups tests by suite, in order of first appearance. Adding A.1, B.1 and A.2 gives suite A
    // with two cases and suite B with one, and where_ maps A.2 to suite 0, case 1.
    void add(const TestDescriptor& test, bool disabled) {
        const std::string_view suite = gtest_name(test).suite;
        // The size before the push is the index the new suite will get. For a known suite
        // try_emplace changes nothing and returns the existing index.
        const auto [at, added] = index_.try_emplace(suite, suites_.size());
        if (added) {
            suites_.push_back({.name = suite});
        }
        // Taken before the push below, so the current size is the new case's index. Indexes are
        // stored because pointers into the vectors would dangle when they grow.
        where_[&test] = {at->second, suites_[at->second].cases.size()};
        suites_[at->second].cases.push_back({.test = &test, .disabled = disabled});
    }
    void write(const std::string& text);
    [[nodiscard]] std::string xml_listing() const;
    [[nodiscard]] std::string json_listing() const;
    void count(SuiteCases& suite) const;
    // The whole run's tests, failures and disabled tests.
    [[nodiscard]] std::array<std::size_t, 3> totals() const {
        // Callers depend on this order: the documents unpack it as tests, failures, disabled, and
        // the listings take element 0. The last two are meaningful after count() has run.
        std::array<std::size_t, 3> sums{};
        for (const SuiteCases& suite : suites_) {
            sums[0] += suite.cases.size();
            sums[1] += suite.failures;
            sums[2] += suite.disabled;
        }
        return sums;
    }
    [[nodiscard]] std::string xml_document(std::chrono::nanoseconds elapsed) const;
    [[nodiscard]] std::string json_document(std::chrono::nanoseconds elapsed) const;

    const GtestOutputFormat format_;
    const OutputPlace& place_;
    std::vector<SuiteCases> suites_;
    // Suite name to position in suites_; the keys are views, like the suite names themselves.
    std::unordered_map<std::string_view, std::size_t> index_;
    // Descriptor address to the pair of suite index and case index.
    std::unordered_map<const TestDescriptor*, std::pair<std::size_t, std::size_t>> where_;
    SystemClock::time_point started_{};
    std::optional<std::string> lost_;
};

// Adds to the suite's sums without resetting them, so it must run once for each suite.
void GtestDocument::count(SuiteCases& suite) const {
    for (const Case& entry : suite.cases) {
        // A DISABLED_ test counts as disabled also when
        // --gtest_also_run_disabled_tests runs it, as GoogleTest counts it.
        if (entry.disabled || entry.test->ignored) {
            ++suite.disabled;
        }
        // Tests whether the plan ran it, not whether it is marked ignored. A marked test that runs
        // and fails is therefore counted both as disabled and as a failure.
        const bool ran = !entry.disabled;
        if (ran && entry.reported && entry.result.status == Verdict::Failed) {
            ++suite.failures;
        } else if (ran && (!entry.reported || entry.result.status == Verdict::Ignored)) {
            ++suite.skipped;
        }
        // A suite's time is the sum of its tests' durations, whereas the whole document's time is
        // the elapsed time given by the run summary.
        suite.elapsed += entry.result.duration;
    }
}

// The attributes GoogleTest gives a test's status: run or not, and how.
struct CaseStatus {
    // Both views refer to string literals, in the lower case the XML uses; json_case() turns them
    // to upper case.
    std::string_view status;
    std::string_view result;
};

CaseStatus status_of(const Case& entry) {
    // Checked first, since a disabled test is normally also unreported and would otherwise come
    // out as run and skipped.
    if (entry.disabled) {
        return {"notrun", "suppressed"};
    }
    if (!entry.reported || entry.result.status == Verdict::Ignored) {
        return {"run", "skipped"};
    }
    // A failed test is "completed" too; its failure shows in the failure entries, not in this
    // attribute.
    return {"run", "completed"};
}

// A skip's message: where it was asked for, where known, then what it said.
std::string skip_message(const Case& entry, const ResultDetails& details) {
    if (!entry.reported) {
        return "not started: the run stopped first";
    }
    // A failed test that also asked to be skipped has that message in the details; otherwise the
    // reason is the result's own, or empty text when it has none.
    std::string reason = entry.result.status == Verdict::Failed
                             ? details.skip_after_failure
                             : entry.result.skip_reason.value_or(std::string());
    return details.skip_position.empty() ? reason : details.skip_position + "\n" + reason;
}

// A JSON member on a line of its own: `"key": value`, and a comma unless it
// is the object's last.
std::string field(std::string_view indent, std::string_view key, const std::string& value,
                  bool more = true) {
    // The value is written as it stands, so callers pass a number or text already quoted by
    // json(). The key is not escaped either, which suits the fixed names used here; a test's own
    // property names go through json() instead.
    return std::string(indent) + "\"" + std::string(key) + "\": " + value + (more ? ",\n" : "\n");
}

std::string upper(std::string_view word) {
    std::string text(word);
    for (char& c : text) {
        // The cast to unsigned char is needed because toupper has undefined behaviour for negative
        // values, which a plain char can hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The value or type a test was made for, as `put(out, key, value)` writes
// one attribute or member; then where the test is written.
template <class Put>
void parameters_and_file(std::string& out, const TestDescriptor& test, Put put) {
    const GtestName name = gtest_name(test);
    if (!name.value_param.empty()) {
        put(out, "value_param", name.value_param);
    }
    if (!name.type_param.empty()) {
        put(out, "type_param", name.type_param);
    }
    // Written unconditionally and last. The JSON callers put a comma after it, so they must follow
    // with another member, which is the line number.
    put(out, "file", test.source_file);
}

void put_attribute(std::string& out, std::string_view key, std::string_view value) {
    // The leading space lets attributes be appended straight after an element's name or after one
    // another.
    out += " " + std::string(key) + "=\"" + xml(value) + "\"";
}

std::optional<SystemClock::time_point> start_of(const Case& entry) {
    // A disabled test prints the epoch even if a start event set its time.
    return entry.disabled ? std::nullopt : std::optional(entry.started);
}

// A failed test's failures, one each as GoogleTest reports them: each after
// the line that says where it was reported, where that is known.
std::vector<std::string> failures_of(const Case& entry, const ResultDetails& details) {
    if (!entry.reported || entry.result.status != Verdict::Failed) {
        return {};
    }
    const std::vector<std::string_view> split =
        split_failures(entry.result.failure_message, details.failure_starts);
    // Positions are used when there is exactly one for each piece. With three pieces and two
    // positions none is attached, since there would be no telling which failure each belongs to.
    const bool placed = split.size() == details.failure_positions.size();
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < split.size(); ++i) {
        std::string failure(split[i]);
        if (placed && !details.failure_positions[i].empty()) {
            // An empty position adds nothing, so the failure does not begin with a blank line.
            failure.insert(0, details.failure_positions[i] + "\n");
        }
        failures.push_back(std::move(failure));
    }
    return failures;
}

std::string xml_properties(const ResultDetails& details) {
    // Returning nothing, rather than an empty element, lets xml_case() still close a test without
    // children in the short form.
    if (details.properties.empty()) {
        return {};
    }
    std::string out = "      <properties>\n";
    for (const auto& [key, value] : details.properties) {
        out += "        <property name=\"" + xml(key) + "\" value=\"" + xml(value) + "\"/>\n";
    }
    return out + "      </properties>\n";
}

// Writes the attributes first and gathers the child elements apart, because whether there are any
// decides how the opening tag ends.
std::string xml_case(const Case& entry, std::string_view suite) {
    const CaseStatus status = status_of(entry);
    const ResultDetails details = decode_details(entry.result.details);
    std::string out = "    <testcase name=\"" + xml(gtest_name(*entry.test).test) + "\"";
    parameters_and_file(out, *entry.test, put_attribute);
    out += " line=\"" + std::to_string(entry.test->start_line) + "\" status=\"" +
           std::string(status.status) + "\" result=\"" + std::string(status.result) + "\" time=\"" +
           short_seconds(entry.result.duration) + "\" timestamp=\"" +
           timestamp(start_of(entry), true) + "\" classname=\"" + xml(suite) + "\"";
    std::string inside;
    for (const std::string& failure : failures_of(entry, details)) {
        inside += "      <failure message=\"" + xml(failure) + "\" type=\"\">" + cdata(failure) +
                  "</failure>\n";
    }
    // A skip after a failure is shown after it, as the test asked for both.
    if (status.result == "skipped" || (!inside.empty() && !details.skip_position.empty())) {
        // Reached by a skipped or unreported test, and by a failed one whose details say where it
        // asked for the skip.
        const std::string skipped = skip_message(entry, details);
        inside +=
            "      <skipped message=\"" + xml(skipped) + "\">" + cdata(skipped) + "</skipped>\n";
    }
    inside += xml_properties(details);
    if (inside.empty()) {
        return out + " />\n";
    }
    return out + ">\n" + inside + "    </testcase>\n";
}

// One test as an object without a trailing comma or newline, so that the caller can place the
// separators. A skip appears as the result SKIPPED; its message is not written here.
std::string json_case(const Case& entry, std::string_view suite) {
    constexpr std::string_view at = "          ";
    const CaseStatus status = status_of(entry);
    const ResultDetails details = decode_details(entry.result.details);
    std::string out = "        {\n" + field(at, "name", json(gtest_name(*entry.test).test));
    parameters_and_file(out, *entry.test,
                        [&](std::string& o, std::string_view key, std::string_view value) {
                            o += field(at, key, json(value));
                        });
    out += field(at, "line", std::to_string(entry.test->start_line));
    out += field(at, "status", json(upper(status.status)));
    out += field(at, "result", json(upper(status.result)));
    out += field(at, "timestamp", json(timestamp(start_of(entry), false) + "Z"));
    out += field(at, "time", json(short_seconds(entry.result.duration) + "s"));
    // Computed before the class name is written, because the comma after that member depends on
    // whether properties or failures follow.
    const std::vector<std::string> failures = failures_of(entry, details);
    // The properties, as members of their own, come before the failures.
    out += field(at, "classname", json(suite), !details.properties.empty() || !failures.empty());
    for (std::size_t i = 0; i < details.properties.size(); ++i) {
        const auto& [key, value] = details.properties[i];
        // The last property takes a comma just when failures follow. With two properties and no
        // failures, the first gets one (1 < 2) and the second does not (2 < 2 is false).
        const bool more = i + 1 < details.properties.size() || !failures.empty();
        out += std::string(at) + json(key) + ": " + json(value) + (more ? ",\n" : "\n");
    }
    if (!failures.empty()) {
        constexpr std::string_view in = "              ";
        out += std::string(at) + "\"failures\": [\n";
        for (std::size_t i = 0; i < failures.size(); ++i) {
            out += "            {\n" + field(in, "failure", json(failures[i])) +
                   field(in, "type", json(""), false) +
                   (i + 1 < failures.size() ? "            },\n" : "            }\n");
        }
        // The failures are the object's last member, so no comma follows the bracket.
        out += std::string(at) + "]\n";
    }
    return out + "        }";
}

// The suite's own failures as a test case without a name, after its tests.
std::string json_own_failures(const SuiteCases& suite) {
    constexpr std::string_view at = "          ";
    constexpr std::string_view in = "              ";
    // Continues the array that json_document() is writing: json_case() leaves no separator behind,
    // so this entry brings its own, a comma when tests precede it.
    std::string out = std::string(suite.cases.empty() ? "\n" : ",\n") + "        {\n" +
                      field(at, "name", json("")) + field(at, "status", json("RUN")) +
                      field(at, "result", json("COMPLETED")) +
                      field(at, "timestamp", json(timestamp(suite.started, false) + "Z")) +
                      field(at, "time", json("0s")) + field(at, "classname", json(suite.name)) +
                      std::string(at) + "\"failures\": [\n";
    for (std::size_t i = 0; i < suite.own_failures.size(); ++i) {
        out += "            {\n" + field(in, "failure", json(suite.own_failures[i])) +
               field(in, "type", json(""), false) +
               (i + 1 < suite.own_failures.size() ? "            },\n" : "            }\n");
    }
    return out + std::string(at) + "]\n        }";
}

// Reads the suites' sums as they stand, so run_finish() must have counted them first.
std::string GtestDocument::xml_document(std::chrono::nanoseconds elapsed) const {
    const auto [tests, failures, disabled] = totals();
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites tests=\"" + std::to_string(tests) + "\" failures=\"" +
           std::to_string(failures) + "\" disabled=\"" + std::to_string(disabled) +
           "\" errors=\"0\" time=\"" + short_seconds(elapsed) + "\" timestamp=\"" +
           timestamp(started_, true) + "\" name=\"AllTests\">\n";
    for (const SuiteCases& suite : suites_) {
        out += "  <testsuite name=\"" + xml(suite.name) + "\" tests=\"" +
               std::to_string(suite.cases.size()) + "\" failures=\"" +
               std::to_string(suite.failures) + "\" disabled=\"" + std::to_string(suite.disabled) +
               "\" skipped=\"" + std::to_string(suite.skipped) + "\" errors=\"0\" time=\"" +
               short_seconds(suite.elapsed) + "\" timestamp=\"" + timestamp(suite.started, true) +
               "\">\n";
        for (const Case& entry : suite.cases) {
            out += xml_case(entry, suite.name);
        }
        if (!suite.own_failures.empty()) {
            out +=
                "    <testcase name=\"\" status=\"run\" result=\"completed\" time=\"0\" "
                "timestamp=\"" +
                timestamp(suite.started, true) + "\" classname=\"" + xml(suite.name) + "\">\n";
            for (const std::string& failure : suite.own_failures) {
                out += "      <failure message=\"" + xml(failure) + "\" type=\"\">" +
                       cdata(failure) + "</failure>\n";
            }
            out += "    </testcase>\n";
        }
        out += "  </testsuite>\n";
    }
    return out + "</testsuites>\n";
}

// Like the XML document, this needs the counted sums. It writes no skipped count for a suite,
// which the XML does.
std::string GtestDocument::json_document(std::chrono::nanoseconds elapsed) const {
    const auto [tests, failures, disabled] = totals();
    std::string out = "{\n";
    out += field("  ", "tests", std::to_string(tests));
    out += field("  ", "failures", std::to_string(failures));
    out += field("  ", "disabled", std::to_string(disabled));
    out += field("  ", "errors", "0");
    out += field("  ", "timestamp", json(timestamp(started_, false) + "Z"));
    out += field("  ", "time", json(short_seconds(elapsed) + "s"));
    out += field("  ", "name", json("AllTests"));
    out += "  \"testsuites\": [";
    for (std::size_t s = 0; s < suites_.size(); ++s) {
        const SuiteCases& suite = suites_[s];
        constexpr std::string_view in = "      ";
        // Each suite brings the separator before it, a bare newline for the first and a comma for
        // later ones, so no comma is left after the last.
        out += s == 0 ? "\n    {\n" : ",\n    {\n";
        out += field(in, "name", json(suite.name));
        out += field(in, "tests", std::to_string(suite.cases.size()));
        out += field(in, "failures", std::to_string(suite.failures));
        out += field(in, "disabled", std::to_string(suite.disabled));
        out += field(in, "errors", "0");
        out += field(in, "timestamp", json(timestamp(suite.started, false) + "Z"));
        out += field(in, "time", json(short_seconds(suite.elapsed) + "s"));
        out += "      \"testsuite\": [";
        for (std::size_t c = 0; c < suite.cases.size(); ++c) {
            out += (c == 0 ? "\n" : ",\n") + json_case(suite.cases[c], suite.name);
        }
        if (!suite.own_failures.empty()) {
            out += json_own_failures(suite);
        }
        out += "\n      ]\n    }";
    }
    return out + "\n  ]\n}\n";
}

// The order matters: suite failures are assigned first, then the sums are made, then the document
// is written from them.
void GtestDocument::run_finish(const RunSummary& record) {
    for (const std::string& failure : record.failures_outside_tests) {
        const std::optional<std::string_view> name = failed_suite_of(failure);
        // The end iterator stands for both a failure without a suite name and a name that is not
        // in the plan; neither gets an entry in the document.
        if (const auto at = name ? index_.find(*name) : index_.end(); at != index_.end()) {
            suites_[at->second].own_failures.push_back(failure);
        }
    }
    for (SuiteCases& suite : suites_) {
        count(suite);
        // However many messages there are, they share one nameless test case and so count once:
        // two failed tests and three suite messages give 3 failures.
        suite.failures += suite.own_failures.empty() ? 0U : 1U;
    }
    write(format_ == GtestOutputFormat::Xml ? xml_document(record.elapsed)
                                            : json_document(record.elapsed));
}

void GtestDocument::write(const std::string& text) {
    // Both ways of writing return an error number, with zero for success.
    const int error = place_.holds_document() ? place_.replace(text) : place_.write_once(text);
    if (error != 0) {
        // Kept rather than thrown, so that the caller learns of it through close_output().
        lost_ = "cannot write the report file " + place_.path() + ": " + describe_errno(error);
    }
}

std::string GtestDocument::xml_listing() const {
    // Just the number of tests is used, as nothing has been counted in a listing.
    const std::size_t tests = totals()[0];
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"" +
                      std::to_string(tests) + "\" name=\"AllTests\">\n";
    for (const SuiteCases& suite : suites_) {
        out += "  <testsuite name=\"" + xml(suite.name) + "\" tests=\"" +
               std::to_string(suite.cases.size()) + "\">\n";
        for (const Case& entry : suite.cases) {
            out += "    <testcase name=\"" + xml(gtest_name(*entry.test).test) + "\"";
            parameters_and_file(out, *entry.test, put_attribute);
            // The element closes here: a listed test has not run, so it gets no status, time or
            // result.
            out += " line=\"" + std::to_string(entry.test->start_line) + "\" />\n";
        }
        out += "  </testsuite>\n";
    }
    return out + "</testsuites>\n";
}

std::string GtestDocument::json_listing() const {
    const std::size_t tests = totals()[0];
    std::string out = "{\n" + field("  ", "tests", std::to_string(tests)) +
                      field("  ", "name", json("AllTests")) + "  \"testsuites\": [";
    for (std::size_t s = 0; s < suites_.size(); ++s) {
        const SuiteCases& suite = suites_[s];
        constexpr std::string_view in = "      ";
        // The same separator scheme as json_document(): each element is preceded by its newline or
        // comma.
        out += std::string(s == 0 ? "\n" : ",\n") + "    {\n" +
               field(in, "name", json(suite.name)) +
               field(in, "tests", std::to_string(suite.cases.size())) + "      \"testsuite\": [";
        for (std::size_t c = 0; c < suite.cases.size(); ++c) {
            constexpr std::string_view at = "          ";
            const TestDescriptor& test = *suite.cases[c].test;
            out += std::string(c == 0 ? "\n" : ",\n") + "        {\n" +
                   field(at, "name", json(gtest_name(test).test));
            parameters_and_file(out, test,
                                [&](std::string& o, std::string_view key, std::string_view value) {
                                    o += field(at, key, json(value));
                                });
            // The line number is the last member here, hence no comma, whereas in json_case() the
            // status follows it.
            out += field(at, "line", std::to_string(test.start_line), false) + "        }";
        }
        out += "\n      ]\n    }";
    }
    return out + "\n  ]\n}\n";
}

}  // namespace

// The caller owns the listener but must keep the place alive for as long as the listener is in
// use.
std::unique_ptr<Listener> make_gtest_document(GtestOutputFormat format, const OutputPlace& place) {
    return std::make_unique<GtestDocument>(format, place);
}

}  // namespace harness::detail

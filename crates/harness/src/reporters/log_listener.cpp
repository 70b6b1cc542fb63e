// The deprecated --logfile: a plain line per listed or finished test, for
// tools that read nothing else.

#include "reporters/reporter.hpp"

namespace harness::detail {
namespace {

class LogListener final : public Listener {
public:
    explicit LogListener(std::ostream& out) : out_(out) {}

    void list_test(const TestDescriptor& test) override { out_ << "test " << test.name << '\n'; }

    void test_result(const TestDescriptor& test, const TestResult& result) override {
        switch (result.status) {
            case Verdict::Passed:
                out_ << "ok ";
                break;
            case Verdict::Failed:
                out_ << "failed ";
                break;
            case Verdict::Ignored:
                out_ << "ignored ";
                break;
        }
        out_ << test.name << '\n';
    }

    // Not flushed as the run goes: nobody watches the log while it is
    // written, and it is written out when the run ends.
    [[nodiscard]] bool output_lost() const override { return out_.fail(); }

private:
    std::ostream& out_;
};

}  // namespace

std::unique_ptr<Listener> make_log_listener(std::ostream& out) {
    return std::make_unique<LogListener>(out);
}

}  // namespace harness::detail

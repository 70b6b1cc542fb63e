// A harness table of the consumer's own, registered with CTest one test each.

#include <harness/harness.hpp>
#include <service/api/recipients.hpp>

namespace {

void unknown_recipient_is_not_found() {
    const service::db::RecipientRepository repository;
    const auto snapshot = service::api::get_recipient_snapshot(repository, "nobody");
    HARNESS_CHECK(!snapshot.has_value());
    harness::check_eq(snapshot.error().message, std::string("recipient nobody not found"));
}

harness::TestOutcome unknown_recipient() {
    return harness::run_body(unknown_recipient_is_not_found);
}

constexpr harness::TestDescriptor kUnknownRecipient{
    .name = "unknown recipient is not found",
    .source_file = __FILE__,
    .kind = harness::TestKind::Integration,
    .function = &unknown_recipient,
};
constexpr const harness::TestDescriptor* kTests[] = {&kUnknownRecipient};

}  // namespace

int main(int argc, char** argv) {
    return harness::test_main_static(argc, argv, kTests);
}

// Merges one recipient, stores it and prints the snapshot's display name.

#include <iostream>
#include <utility>

#include <service/api/recipients.hpp>
#include <service/db/repository.hpp>
#include <service/sync/merge.hpp>

// Exits with 1 when the write is refused or the snapshot cannot be read, and with 0 once the name
// is printed.
int main() {
    using namespace service;
    sync::MergeInput input{};
    input.upstream.github_id = "gh-1";
    input.upstream.recipient_id = "octocat";
    input.upstream.discord_username = "octo";
    input.shopify_customer.recipient_id = "octocat";

    db::RecipientRepository repository;
    sync::MergeResult merged = sync::merge_recipient(std::move(input));
    // The repository is new, so this is the first write for the id; a refusal ends the program
    // before the snapshot is read.
    if (!repository.upsert_recipient(merged.recipient, 0)) {
        return 1;
    }
    const auto snapshot = api::get_recipient_snapshot(repository, "octocat");
    if (!snapshot) {
        std::cerr << snapshot.error() << '\n';
        return 1;
    }
    std::cout << snapshot->display_name << '\n';
    return 0;
}

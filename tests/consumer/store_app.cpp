// Merges one recipient into a SQLite store in memory and prints the
// snapshot's display name; then shows the PostgreSQL store links, by failing
// to reach a server that is not there.

#include <iostream>
#include <utility>

#include <service/api/recipients.hpp>
#include <service/db/postgres_recipient_store.hpp>
#include <service/db/sqlite_recipient_store.hpp>
#include <service/sync/merge.hpp>

int main() {
    using namespace service;
    sync::MergeInput input{};
    input.upstream.github_id = "gh-1";
    input.upstream.recipient_id = "octocat";
    input.upstream.discord_username = "octo";
    input.shopify_customer.recipient_id = "octocat";

    auto store = db::SqliteRecipientStore::open_in_memory();
    if (!store) {
        std::cerr << store.error().message << '\n';
        return 1;
    }
    sync::MergeResult merged = sync::merge_recipient(std::move(input));
    const auto written = store->upsert_recipient(merged.recipient, 0);
    if (!written || !*written) {
        return 1;
    }
    const auto snapshot = api::get_recipient_snapshot(*store, "octocat");
    if (!snapshot) {
        std::cerr << snapshot.error() << '\n';
        return 1;
    }
    std::cout << snapshot->display_name << '\n';

    const auto unreachable =
        db::PostgresRecipientStore::open("host=/nonexistent-socket-directory connect_timeout=1");
    return unreachable.has_value() ? 1 : 0;
}

#pragma once

// The SQLite store's schema, one step per version, and the statements the
// store prepares once per connection. Every text here is fixed: values are
// bound, never written into SQL.

#include <cstdint>
#include <string_view>

namespace service::db::sqlite {

struct Migration {
    // The user_version the database has after this step.
    std::int64_t version;
    // Run inside the migration's transaction; sets user_version itself.
    std::string_view sql;
};

// Texts and keys are BLOBs in STRICT tables, so a value is kept as the bytes
// bound and compared byte for byte. `joined` is the rowid: a new entry, or
// one moved to another owner, takes one more than the largest, which keeps
// the joining order the reads need in the table's own order.
inline constexpr Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE recipients (
    id BLOB NOT NULL PRIMARY KEY,
    version INTEGER NOT NULL,
    github_id BLOB,
    shopify_customer_id BLOB,
    shopify_order_id BLOB,
    discord_username BLOB,
    discord_user_id BLOB,
    missing_fields BLOB NOT NULL,
    discrepancy_detected INTEGER NOT NULL,
    discrepancy_warning BLOB,
    override_discord_username BLOB,
    extra_text_1 BLOB,
    extra_text_2 BLOB,
    extra_text_3 BLOB,
    extra_list_1 BLOB NOT NULL,
    extra_list_2 BLOB NOT NULL
) STRICT;
CREATE TABLE conflict_notes (
    recipient_id BLOB NOT NULL PRIMARY KEY,
    notes BLOB NOT NULL
) STRICT;
CREATE TABLE linked_records (
    joined INTEGER PRIMARY KEY,
    key BLOB NOT NULL UNIQUE,
    id BLOB NOT NULL,
    recipient_id BLOB NOT NULL,
    primary_ref BLOB,
    secondary_ref BLOB,
    labels BLOB NOT NULL,
    stamp INTEGER NOT NULL
) STRICT;
CREATE INDEX linked_records_by_recipient ON linked_records (recipient_id);
CREATE TABLE record_events (
    joined INTEGER PRIMARY KEY,
    key BLOB NOT NULL UNIQUE,
    id BLOB NOT NULL,
    record_id BLOB NOT NULL,
    text BLOB NOT NULL,
    first_detail BLOB,
    second_detail BLOB,
    included INTEGER NOT NULL,
    stamp INTEGER NOT NULL
) STRICT;
CREATE INDEX record_events_by_record ON record_events (record_id);
PRAGMA user_version = 1;
)sql"},
};

// The recipient's columns in the order the statements below bind (from ?4)
// and read (from column 2) them: the stored record's (db/stored_record.hpp).
inline constexpr std::string_view kUpdateRecipient = R"sql(
UPDATE recipients SET version = ?3, github_id = ?4, shopify_customer_id = ?5,
    shopify_order_id = ?6, discord_username = ?7, discord_user_id = ?8, missing_fields = ?9,
    discrepancy_detected = ?10, discrepancy_warning = ?11, override_discord_username = ?12,
    extra_text_1 = ?13, extra_text_2 = ?14, extra_text_3 = ?15, extra_list_1 = ?16,
    extra_list_2 = ?17
WHERE id = ?1 AND version = ?2)sql";

inline constexpr std::string_view kInsertRecipient = R"sql(
INSERT INTO recipients (id, version, github_id, shopify_customer_id, shopify_order_id,
    discord_username, discord_user_id, missing_fields, discrepancy_detected,
    discrepancy_warning, override_discord_username, extra_text_1, extra_text_2, extra_text_3,
    extra_list_1, extra_list_2)
VALUES (?1, 1, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)
ON CONFLICT (id) DO NOTHING)sql";

inline constexpr std::string_view kSelectVersion = "SELECT version FROM recipients WHERE id = ?1";

inline constexpr std::string_view kSetVersion = "UPDATE recipients SET version = ?2 WHERE id = ?1";

inline constexpr std::string_view kSelectRecipient = R"sql(
SELECT id, version, github_id, shopify_customer_id, shopify_order_id, discord_username,
    discord_user_id, missing_fields, discrepancy_detected, discrepancy_warning,
    override_discord_username, extra_text_1, extra_text_2, extra_text_3, extra_list_1,
    extra_list_2
FROM recipients WHERE id = ?1)sql";

inline constexpr std::string_view kUpsertNotes = R"sql(
INSERT INTO conflict_notes (recipient_id, notes) VALUES (?1, ?2)
ON CONFLICT (recipient_id) DO UPDATE SET notes = excluded.notes)sql";

inline constexpr std::string_view kSelectNotes =
    "SELECT notes FROM conflict_notes WHERE recipient_id = ?1";

// SET reads the row as it was, so `recipient_id` in the CASE is the old
// owner: an entry that stays with its owner keeps its place.
inline constexpr std::string_view kUpsertLinked = R"sql(
INSERT INTO linked_records (joined, key, id, recipient_id, primary_ref, secondary_ref, labels,
    stamp)
VALUES ((SELECT coalesce(max(joined), 0) + 1 FROM linked_records), ?1, ?2, ?3, ?4, ?5, ?6, ?7)
ON CONFLICT (key) DO UPDATE SET
    joined = CASE WHEN recipient_id = excluded.recipient_id THEN joined ELSE excluded.joined END,
    id = excluded.id, recipient_id = excluded.recipient_id, primary_ref = excluded.primary_ref,
    secondary_ref = excluded.secondary_ref, labels = excluded.labels, stamp = excluded.stamp)sql";

inline constexpr std::string_view kUpsertEvent = R"sql(
INSERT INTO record_events (joined, key, id, record_id, text, first_detail, second_detail,
    included, stamp)
VALUES ((SELECT coalesce(max(joined), 0) + 1 FROM record_events), ?1, ?2, ?3, ?4, ?5, ?6, ?7,
    ?8)
ON CONFLICT (key) DO UPDATE SET
    joined = CASE WHEN record_id = excluded.record_id THEN joined ELSE excluded.joined END,
    id = excluded.id, record_id = excluded.record_id, text = excluded.text,
    first_detail = excluded.first_detail, second_detail = excluded.second_detail,
    included = excluded.included, stamp = excluded.stamp)sql";

inline constexpr std::string_view kSelectLinked = R"sql(
SELECT id, recipient_id, primary_ref, secondary_ref, labels, stamp
FROM linked_records WHERE recipient_id = ?1 ORDER BY joined)sql";

// Each linked id once, placed by the first linked record that carries it;
// within an id, events in their joining order.
inline constexpr std::string_view kSelectEvents = R"sql(
SELECT e.id, e.record_id, e.text, e.first_detail, e.second_detail, e.included, e.stamp
FROM (SELECT id, min(joined) AS first FROM linked_records WHERE recipient_id = ?1 GROUP BY id)
    AS l
JOIN record_events AS e ON e.record_id = l.id
WHERE e.included <> 0
ORDER BY l.first, e.joined)sql";

}  // namespace service::db::sqlite

#pragma once

// The PostgreSQL store's schema, one step per version, and the statements
// it prepares once per connection. Every text here is fixed: values are
// bound, never written into SQL.

#include <array>
#include <cstdint>
#include <string_view>

#include "db/stored_record.hpp"
#include "pq_connection.hpp"

namespace service::db::postgres {

struct Migration {
    // The version service_schema holds after this step.
    std::int64_t version;
    // Run inside the migration's transaction; records its version itself.
    std::string_view sql;
};

// Serialises sessions that migrate the same tables at once: the lock is the
// schema's they live in, so stores in other schemas of the database do not
// wait for each other.
inline constexpr std::string_view kLockMigrations =
    "SELECT pg_advisory_xact_lock(hashtext('service recipient store schema ' || "
    "coalesce(current_schema(), '')))";

inline constexpr std::string_view kCreateVersionTable =
    "CREATE TABLE IF NOT EXISTS service_schema (version bigint NOT NULL)";

inline constexpr std::string_view kSelectSchemaVersion =
    "SELECT coalesce(max(version), 0) FROM service_schema";

// A btree entry holds at most a few kilobytes, and keys may be far longer:
// every key is indexed by its SHA-256 digest, and every lookup compares the
// digest and then the key itself. `joined` comes from one sequence: a new
// entry, or one moved to another owner, draws the next value, which keeps
// the joining order the reads need.
inline constexpr Migration kMigrations[] = {
    {1, R"sql(
CREATE SEQUENCE joining_order;
CREATE TABLE recipients (
    id bytea NOT NULL,
    version bigint NOT NULL,
    github_id bytea,
    shopify_customer_id bytea,
    shopify_order_id bytea,
    discord_username bytea,
    discord_user_id bytea,
    missing_fields bytea NOT NULL,
    discrepancy_detected boolean NOT NULL,
    discrepancy_warning bytea,
    override_discord_username bytea,
    extra_text_1 bytea,
    extra_text_2 bytea,
    extra_text_3 bytea,
    extra_list_1 bytea NOT NULL,
    extra_list_2 bytea NOT NULL
);
CREATE UNIQUE INDEX recipients_by_id ON recipients ((sha256(id)));
CREATE TABLE conflict_notes (
    recipient_id bytea NOT NULL,
    notes bytea NOT NULL
);
CREATE UNIQUE INDEX conflict_notes_by_recipient ON conflict_notes ((sha256(recipient_id)));
CREATE TABLE linked_records (
    key bytea NOT NULL,
    joined bigint NOT NULL,
    id bytea NOT NULL,
    recipient_id bytea NOT NULL,
    primary_ref bytea,
    secondary_ref bytea,
    labels bytea NOT NULL,
    stamp bigint NOT NULL
);
CREATE UNIQUE INDEX linked_records_by_key ON linked_records ((sha256(key)));
CREATE INDEX linked_records_by_recipient ON linked_records ((sha256(recipient_id)), joined);
CREATE TABLE record_events (
    key bytea NOT NULL,
    joined bigint NOT NULL,
    id bytea NOT NULL,
    record_id bytea NOT NULL,
    text bytea NOT NULL,
    first_detail bytea,
    second_detail bytea,
    included boolean NOT NULL,
    stamp bigint NOT NULL
);
CREATE UNIQUE INDEX record_events_by_key ON record_events ((sha256(key)));
CREATE INDEX record_events_by_record ON record_events ((sha256(record_id)), joined);
INSERT INTO service_schema (version) VALUES (1);
)sql"},
};

// A statement prepared once per connection under `name`.
struct StatementText {
    const char* name;
    std::string_view sql;
    // The types of $1, $2, ..., the first `count` of them.
    std::array<Oid, pq::Parameters::kMaxParameters> types;
    int count;
};

template <typename... Types>
consteval StatementText statement(const char* name, std::string_view sql, Types... types) {
    static_assert(sizeof...(Types) <= pq::Parameters::kMaxParameters);
    return StatementText{
        .name = name, .sql = sql, .types = {types...}, .count = static_cast<int>(sizeof...(Types))};
}

using pq::kBool;
using pq::kBytea;
using pq::kInt8;
using pq::kText;

// The recipient's columns in the order the statements bind (from $4) and
// read (from column 2) them, the stored record's (db/stored_record.hpp); $2
// and $3 are the expected and the new version.
inline constexpr StatementText kUpdateRecipient =
    statement("update_recipient",
              R"sql(
UPDATE recipients SET version = $3, github_id = $4, shopify_customer_id = $5,
    shopify_order_id = $6, discord_username = $7, discord_user_id = $8, missing_fields = $9,
    discrepancy_detected = $10, discrepancy_warning = $11, override_discord_username = $12,
    extra_text_1 = $13, extra_text_2 = $14, extra_text_3 = $15, extra_list_1 = $16,
    extra_list_2 = $17
WHERE sha256(id) = sha256($1) AND id = $1 AND version = $2)sql",
              kBytea, kInt8, kInt8, kBytea, kBytea, kBytea, kBytea, kBytea, kBytea, kBool, kBytea,
              kBytea, kBytea, kBytea, kBytea, kBytea, kBytea);

inline constexpr StatementText kInsertRecipient =
    statement("insert_recipient",
              R"sql(
INSERT INTO recipients (id, version, github_id, shopify_customer_id, shopify_order_id,
    discord_username, discord_user_id, missing_fields, discrepancy_detected,
    discrepancy_warning, override_discord_username, extra_text_1, extra_text_2, extra_text_3,
    extra_list_1, extra_list_2)
VALUES ($1, 1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)
ON CONFLICT ((sha256(id))) DO NOTHING)sql",
              kBytea, kBytea, kBytea, kBytea, kBytea, kBytea, kBytea, kBool, kBytea, kBytea, kBytea,
              kBytea, kBytea, kBytea, kBytea);

inline constexpr StatementText kSelectVersion =
    statement("select_version",
              "SELECT version FROM recipients WHERE sha256(id) = sha256($1) AND id = $1", kBytea);

inline constexpr StatementText kSetVersion = statement(
    "set_version", "UPDATE recipients SET version = $2 WHERE sha256(id) = sha256($1) AND id = $1",
    kBytea, kInt8);

inline constexpr StatementText kSelectRecipient = statement("select_recipient",
                                                            R"sql(
SELECT id, version, github_id, shopify_customer_id, shopify_order_id, discord_username,
    discord_user_id, missing_fields, discrepancy_detected, discrepancy_warning,
    override_discord_username, extra_text_1, extra_text_2, extra_text_3, extra_list_1,
    extra_list_2
FROM recipients WHERE sha256(id) = sha256($1) AND id = $1)sql",
                                                            kBytea);

// The WHERE of each DO UPDATE refuses a different key with the same digest:
// the statement then changes no row, which the store reports.
inline constexpr StatementText kUpsertNotes = statement("upsert_notes",
                                                        R"sql(
INSERT INTO conflict_notes AS t (recipient_id, notes) VALUES ($1, $2)
ON CONFLICT ((sha256(recipient_id))) DO UPDATE SET notes = EXCLUDED.notes
WHERE t.recipient_id = EXCLUDED.recipient_id)sql",
                                                        kBytea, kBytea);

inline constexpr StatementText kSelectNotes =
    statement("select_notes",
              "SELECT notes FROM conflict_notes WHERE sha256(recipient_id) = sha256($1) AND "
              "recipient_id = $1",
              kBytea);

inline constexpr StatementText kUpsertLinked =
    statement("upsert_linked",
              R"sql(
INSERT INTO linked_records AS t (key, joined, id, recipient_id, primary_ref, secondary_ref,
    labels, stamp)
VALUES ($1, nextval('joining_order'), $2, $3, $4, $5, $6, $7)
ON CONFLICT ((sha256(key))) DO UPDATE SET
    joined = CASE WHEN t.recipient_id = EXCLUDED.recipient_id THEN t.joined
                  ELSE EXCLUDED.joined END,
    id = EXCLUDED.id, recipient_id = EXCLUDED.recipient_id, primary_ref = EXCLUDED.primary_ref,
    secondary_ref = EXCLUDED.secondary_ref, labels = EXCLUDED.labels, stamp = EXCLUDED.stamp
WHERE t.key = EXCLUDED.key)sql",
              kBytea, kBytea, kBytea, kBytea, kBytea, kBytea, kInt8);

inline constexpr StatementText kUpsertEvent =
    statement("upsert_event",
              R"sql(
INSERT INTO record_events AS t (key, joined, id, record_id, text, first_detail, second_detail,
    included, stamp)
VALUES ($1, nextval('joining_order'), $2, $3, $4, $5, $6, $7, $8)
ON CONFLICT ((sha256(key))) DO UPDATE SET
    joined = CASE WHEN t.record_id = EXCLUDED.record_id THEN t.joined ELSE EXCLUDED.joined END,
    id = EXCLUDED.id, record_id = EXCLUDED.record_id, text = EXCLUDED.text,
    first_detail = EXCLUDED.first_detail, second_detail = EXCLUDED.second_detail,
    included = EXCLUDED.included, stamp = EXCLUDED.stamp
WHERE t.key = EXCLUDED.key)sql",
              kBytea, kBytea, kBytea, kBytea, kBytea, kBytea, kBool, kInt8);

inline constexpr StatementText kSelectLinked = statement("select_linked",
                                                         R"sql(
SELECT id, recipient_id, primary_ref, secondary_ref, labels, stamp
FROM linked_records WHERE sha256(recipient_id) = sha256($1) AND recipient_id = $1
ORDER BY joined)sql",
                                                         kBytea);

// Each linked id once, placed by the first linked record that carries it;
// within an id, events in their joining order.
inline constexpr StatementText kSelectEvents = statement("select_events",
                                                         R"sql(
SELECT e.id, e.record_id, e.text, e.first_detail, e.second_detail, e.included, e.stamp
FROM (SELECT id, min(joined) AS first FROM linked_records
      WHERE sha256(recipient_id) = sha256($1) AND recipient_id = $1 GROUP BY id) AS l
JOIN record_events AS e ON sha256(e.record_id) = sha256(l.id) AND e.record_id = l.id
WHERE e.included
ORDER BY l.first, e.joined)sql",
                                                         kBytea);

// The session's bounds ($1 lock_timeout, $2 statement_timeout, $3
// idle_in_transaction_session_timeout, in milliseconds) and the isolation
// and access of the statements that run outside a transaction, whatever the
// server's defaults.
inline constexpr std::string_view kSessionSettings = R"sql(
SELECT set_config('lock_timeout', $1, false), set_config('statement_timeout', $2, false),
    set_config('idle_in_transaction_session_timeout', $3, false),
    set_config('default_transaction_isolation', 'read committed', false),
    set_config('default_transaction_read_only', 'off', false))sql";

// kSelectRecipient, kSelectLinked and kSelectEvents as one statement, so
// that they see one state at read committed, inside a batch: one row per
// part (0 the recipient, 1 each linked record, 2 each event) in read order,
// each part's columns from its column below, as the three read them, the
// other parts' NULL.
inline constexpr int kBundlePart = 0;
inline constexpr int kBundleRecipient = 3;
inline constexpr int kBundleLinked = kBundleRecipient + detail::recipient_column::kCount;
inline constexpr int kBundleEvent = kBundleLinked + detail::linked_column::kCount;

inline constexpr StatementText kSelectBundle = statement("select_bundle",
                                                         R"sql(
WITH l AS (
    SELECT id, recipient_id, primary_ref, secondary_ref, labels, stamp, joined
    FROM linked_records WHERE sha256(recipient_id) = sha256($1) AND recipient_id = $1)
SELECT 0::bigint, 0::bigint, 0::bigint,
    id, version, github_id, shopify_customer_id, shopify_order_id, discord_username,
    discord_user_id, missing_fields, discrepancy_detected, discrepancy_warning,
    override_discord_username, extra_text_1, extra_text_2, extra_text_3, extra_list_1,
    extra_list_2,
    NULL::bytea, NULL::bytea, NULL::bytea, NULL::bytea, NULL::bytea, NULL::bigint,
    NULL::bytea, NULL::bytea, NULL::bytea, NULL::bytea, NULL::bytea, NULL::boolean, NULL::bigint
FROM recipients WHERE sha256(id) = sha256($1) AND id = $1
UNION ALL
SELECT 1, l.joined, 0,
    NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
    l.id, l.recipient_id, l.primary_ref, l.secondary_ref, l.labels, l.stamp,
    NULL, NULL, NULL, NULL, NULL, NULL, NULL
FROM l
UNION ALL
SELECT 2, f.first, e.joined,
    NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
    NULL, NULL, NULL, NULL, NULL, NULL,
    e.id, e.record_id, e.text, e.first_detail, e.second_detail, e.included, e.stamp
FROM (SELECT id, min(joined) AS first FROM l GROUP BY id) AS f
JOIN record_events AS e ON sha256(e.record_id) = sha256(f.id) AND e.record_id = f.id
WHERE e.included
ORDER BY 1, 2, 3)sql",
                                                         kBytea);

}  // namespace service::db::postgres

// The repository and the snapshot API under a sequence of operations decoded
// from the bytes: versioned writes with right and wrong expected versions,
// versions near the largest value, note writes, linked-record and event
// writes that collide and replace each other, and copies and moves of whole
// repositories. After every step the repositories it touched are read in
// full (bundles, snapshots and notes of every recipient id), and both at the
// end, and compared with a model made of plain ordered maps, which follows
// the rules directly.
//
// A SQLite store in memory beside each repository gets the same writes and
// must give the same answers, and the same reads at the end, until a copy or
// a move, which stores do not have, touches its repository.
//
// Set FUZZ_TRACE=1 to print the operations while a saved input reruns.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <source_location>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/api/api_error.hpp>
#include <service/api/recipients.hpp>
#include <service/db/repository.hpp>
#include <service/db/sqlite_recipient_store.hpp>
#include <service/db/test_seams.hpp>
#include <service/sync/conflict_notes.hpp>
#include <service/sync/records.hpp>

#include "byte_reader.hpp"
#include "check.hpp"

namespace {

using service::api::ApiError;
using service::api::RecipientSnapshot;
using service::api::ReferenceEntry;
using service::db::LinkedRecord;
using service::db::RecipientBundle;
using service::db::RecipientRepository;
using service::db::RecordEvent;
using service::db::SqliteRecipientStore;
using service::db::VersionConflict;
using service::sync::ConflictNote;
using service::sync::MergedRecipient;

using namespace std::string_view_literals;

constexpr std::int64_t kMaxVersion = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinVersion = std::numeric_limits<std::int64_t>::min();
constexpr std::size_t kMaxSteps = 128;

// Small alphabets, so that writes land on the same keys and ids often. The
// recipient ids differ from one another only in case, a NUL byte or a blank,
// or not at all.
constexpr std::array kRecipientIds = {"r"sv, "R"sv, ""sv, "r\0"sv, "r "sv, "s"sv};
constexpr std::array kLinkedIds = {"l"sv, "L"sv, "m"sv, ""sv};
// Keys partly equal to linked ids: a key need not be its record's id.
constexpr std::array kLinkedKeys = {"k"sv, "K"sv, "l"sv, "m"sv};
constexpr std::array kEventKeys = {"e"sv, "E"sv, "f"sv, "l"sv};
constexpr std::array kMissingFields = {"stale"sv, "Stale"sv, "stale "sv, "shopify_customer_id"sv};

bool tracing() {
    static const bool enabled = [] {
        const char* value = std::getenv("FUZZ_TRACE");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return enabled;
}

std::string printable(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            constexpr std::string_view kDigits = "0123456789abcdef";
            out += "\\x";
            out += kDigits[byte / 16];
            out += kDigits[byte % 16];
        }
    }
    return out + "\"";
}

template <typename Value>
struct Joined {
    Value value;
    // When the value joined its owner (a linked record its recipient, an
    // event its record id): reads list a group in this order.
    std::uint64_t joined;
};

// What a repository must hold, and what its reads must return.
class Model {
public:
    [[nodiscard]] std::optional<std::int64_t> stored_version(std::string_view id) const {
        const auto it = recipients_.find(id);
        return it == recipients_.end() ? std::nullopt : std::optional(it->second.version);
    }

    void store_recipient(MergedRecipient record, std::int64_t version) {
        record.version = version;
        std::string key = record.recipient_id;
        recipients_.insert_or_assign(std::move(key), std::move(record));
    }

    bool set_version(std::string_view id, std::int64_t version) {
        const auto it = recipients_.find(id);
        if (it == recipients_.end()) {
            return false;
        }
        it->second.version = version;
        return true;
    }

    void store_notes(std::string_view id, std::vector<ConflictNote> notes) {
        notes_.insert_or_assign(std::string(id), std::move(notes));
    }

    [[nodiscard]] std::optional<std::vector<ConflictNote>> notes(std::string_view id) const {
        const auto it = notes_.find(id);
        return it == notes_.end() ? std::nullopt : std::optional(it->second);
    }

    void upsert_linked(std::string key, LinkedRecord record) {
        upsert(linked_, std::move(key), std::move(record), &LinkedRecord::recipient_id);
    }

    void upsert_event(std::string key, RecordEvent event) {
        upsert(events_, std::move(key), std::move(event), &RecordEvent::record_id);
    }

    // The recipient's linked records in the order they joined it; the
    // included events of their ids, grouped by the first linked record with
    // each id, each group in the order its events joined that id.
    [[nodiscard]] std::optional<RecipientBundle> bundle(std::string_view id) const {
        const auto record = recipients_.find(id);
        if (record == recipients_.end()) {
            return std::nullopt;
        }
        RecipientBundle bundle{.record = record->second, .linked = {}, .events = {}};
        std::vector<std::string_view> ids;
        for (const LinkedRecord* linked : in_joining_order(
                 linked_, [&](const LinkedRecord& r) { return r.recipient_id == id; })) {
            bundle.linked.push_back(*linked);
            if (std::ranges::find(ids, linked->id) == ids.end()) {
                ids.push_back(linked->id);
            }
        }
        for (const std::string_view record_id : ids) {
            for (const RecordEvent* event : in_joining_order(events_, [&](const RecordEvent& e) {
                     return e.record_id == record_id && e.included;
                 })) {
                bundle.events.push_back(*event);
            }
        }
        return bundle;
    }

private:
    template <typename Value, typename Owner>
    void upsert(std::map<std::string, Joined<Value>>& table, std::string key, Value value,
                Owner owner) {
        const auto it = table.find(key);
        if (it == table.end()) {
            table.emplace(std::move(key), Joined<Value>{std::move(value), next_join_++});
            return;
        }
        // A replacement keeps its place unless it moves to another owner.
        if (std::invoke(owner, it->second.value) != std::invoke(owner, value)) {
            it->second.joined = next_join_++;
        }
        it->second.value = std::move(value);
    }

    template <typename Value, typename Predicate>
    static std::vector<const Value*> in_joining_order(
        const std::map<std::string, Joined<Value>>& table, Predicate wanted) {
        std::vector<const Joined<Value>*> found;
        for (const auto& [key, entry] : table) {
            if (wanted(entry.value)) {
                found.push_back(&entry);
            }
        }
        std::ranges::sort(found, {}, &Joined<Value>::joined);
        std::vector<const Value*> values;
        values.reserve(found.size());
        for (const Joined<Value>* entry : found) {
            values.push_back(&entry->value);
        }
        return values;
    }

    std::map<std::string, MergedRecipient, std::less<>> recipients_;
    std::map<std::string, std::vector<ConflictNote>, std::less<>> notes_;
    std::map<std::string, Joined<LinkedRecord>> linked_;
    std::map<std::string, Joined<RecordEvent>> events_;
    std::uint64_t next_join_ = 0;
};

// The snapshot the API must build from `bundle`, step by step as its rules
// say.
RecipientSnapshot expected_snapshot(const RecipientBundle& bundle) {
    const MergedRecipient& record = bundle.record;
    const auto with_primary = std::ranges::find_if(
        bundle.linked, [](const LinkedRecord& linked) { return linked.primary_ref.has_value(); });
    const LinkedRecord* selected = nullptr;
    if (with_primary != bundle.linked.end()) {
        selected = &*with_primary;
    } else if (!bundle.linked.empty()) {
        selected = &bundle.linked.front();
    }

    std::vector<std::string> all_event_texts;
    std::vector<std::string> linked_event_texts;
    for (const RecordEvent& event : bundle.events) {
        all_event_texts.push_back(event.text);
        if (selected != nullptr && event.record_id == selected->id) {
            linked_event_texts.push_back(event.text);
        }
    }
    std::vector<ReferenceEntry> reference_entries;
    for (const LinkedRecord& linked : bundle.linked) {
        if (linked.secondary_ref) {
            reference_entries.push_back(
                ReferenceEntry{.kind = "", .value = *linked.secondary_ref, .note = std::nullopt});
            break;
        }
    }
    const std::optional<std::string> primary_ref =
        selected != nullptr ? selected->primary_ref : std::nullopt;

    return RecipientSnapshot{
        .recipient_id = record.recipient_id,
        .display_name = record.discord_username.value_or(record.recipient_id),
        .discord_username = record.discord_username,
        .discord_user_id = record.discord_user_id,
        .shopify_customer_id = record.shopify_customer_id,
        .shopify_order_id = record.shopify_order_id,
        .reserved_text_1 = std::nullopt,
        .primary_ref = primary_ref,
        .reserved_text_2 = std::nullopt,
        .reference_entries = reference_entries,
        .event_texts = all_event_texts,
        .stale = std::ranges::find(record.missing_fields, "stale"sv) != record.missing_fields.end(),
        .discrepancy_warning = record.discrepancy.detected,
        .discrepancy_message = record.discrepancy.warning,
        .has_missing_fields = !record.missing_fields.empty(),
        .linked_record_count = bundle.linked.size(),
        .event_count = bundle.events.size(),
        .missing_fields = record.missing_fields,
        .all_event_texts = all_event_texts,
        .linked_record_id = primary_ref ? std::optional(selected->id) : std::nullopt,
        .linked_event_texts = linked_event_texts,
        .linked_primary_ref = primary_ref,
    };
}

// A SQLite store that has had the same writes as a repository since the
// input began. Copies and moves belong to the repository alone: a slot they
// touch retires its store, which then stays out of use for the rest of the
// input. Opening a store costs far more than a whole input's writes, so the
// stores are opened once per process and emptied when an input takes them.
class Mirror {
public:
    explicit Mirror(std::optional<SqliteRecipientStore>& pooled) : pooled_(&pooled) {}

    // The store, or nothing once retired.
    SqliteRecipientStore* store() {
        if (retired_) {
            return nullptr;
        }
        if (taken_ == nullptr) {
            taken_ = &take();
        }
        return taken_;
    }

    // The store when this input uses it, without taking it.
    SqliteRecipientStore* open_store() { return retired_ ? nullptr : taken_; }

    void retire() { retired_ = true; }

private:
    SqliteRecipientStore& take() {
        if (pooled_->has_value()) {
            SqliteRecipientStore& kept = pooled_->value();
            if (!service::db::test_seams::erase_everything(kept).has_value()) {
                fuzz::fail("a SQLite store in memory can be emptied");
            }
            return kept;
        }
        auto opened = SqliteRecipientStore::open_in_memory();
        if (!opened.has_value()) {
            fuzz::fail("a SQLite store in memory opens: " + opened.error().message);
        }
        return pooled_->emplace(std::move(*opened));
    }

    std::optional<SqliteRecipientStore>* pooled_;
    // The pooled store, once this input took it.
    SqliteRecipientStore* taken_ = nullptr;
    bool retired_ = false;
};

struct Slot {
    RecipientRepository repository;
    Model model;
    Mirror sqlite;
};

// The SQLite stores of the two slots, kept from input to input.
std::array<std::optional<SqliteRecipientStore>, 2> pooled_stores;

constexpr std::array kOperations = {
    "upsert_recipient"sv,
    "upsert_recipient"sv,
    "upsert_recipient"sv,
    "TEST_set_stored_version"sv,
    "store_conflict_notes"sv,
    "upsert_linked_record"sv,
    "upsert_linked_record"sv,
    "upsert_record_event"sv,
    "upsert_record_event"sv,
    "copy assignment"sv,
    "copy construction, then move"sv,
};

// Where the run is, for the message of a failed check.
struct Position {
    std::size_t step = 0;
    std::string_view operation = "start";
};
Position position;

void expect(bool condition, std::string_view what,
            std::source_location where = std::source_location::current()) {
    if (!condition) {
        std::fprintf(stderr, "after step %zu (%.*s):\n", position.step,
                     static_cast<int>(position.operation.size()), position.operation.data());
        fuzz::fail(what, where);
    }
}

// The SQLite store beside the repository reads as the model does.
void verify_sqlite(Slot& slot) {
    SqliteRecipientStore* open = slot.sqlite.open_store();
    if (open == nullptr) {
        return;
    }
    SqliteRecipientStore& store = *open;
    for (const std::string_view id : kRecipientIds) {
        const std::optional<RecipientBundle> bundle = slot.model.bundle(id);
        const auto read = store.load_recipient_bundle(id);
        expect(read.has_value() && *read == bundle, "the SQLite store's bundle is the model's");
        const auto snapshot = service::api::get_recipient_snapshot(store, id);
        if (bundle) {
            expect(snapshot.has_value() && *snapshot == expected_snapshot(*bundle),
                   "the snapshot over the SQLite store is the one its rules derive");
        } else {
            expect(!snapshot.has_value() &&
                       snapshot.error() ==
                           ApiError::not_found("recipient " + std::string(id) + " not found"),
                   "an id the SQLite store lacks gives NotFound");
        }
        const auto notes = store.load_conflict_notes(id);
        expect(notes.has_value() && *notes == slot.model.notes(id),
               "the SQLite store's notes are the list last stored under the id");
    }
}

// Checks the slot's SQLite store a last time, then closes it for good.
void retire_sqlite(Slot& slot) {
    verify_sqlite(slot);
    slot.sqlite.retire();
}

void verify(const Slot& slot) {
    for (const std::string_view id : kRecipientIds) {
        const std::optional<RecipientBundle> bundle = slot.model.bundle(id);
        expect(slot.repository.load_recipient_bundle(id) == bundle,
               "the bundle holds the record, its linked records and included events in order");

        const auto snapshot = service::api::get_recipient_snapshot(slot.repository, id);
        if (bundle) {
            expect(snapshot.has_value() && *snapshot == expected_snapshot(*bundle),
                   "the snapshot is the one its rules derive from the bundle");
        } else {
            const ApiError not_found =
                ApiError::not_found("recipient " + std::string(id) + " not found");
            expect(!snapshot.has_value() && snapshot.error() == not_found,
                   "an id without a record gives NotFound(\"recipient ID not found\")");
        }

        expect(slot.repository.load_conflict_notes(id) == slot.model.notes(id),
               "the notes are the list last stored under the id");
    }
}

std::optional<std::string> reference(fuzz::ByteReader& in) {
    switch (in.below(4)) {
        case 0:
        case 1:
            return std::nullopt;
        case 2:
            return "";
        default:
            return in.text();
    }
}

std::vector<std::string> missing_fields(fuzz::ByteReader& in) {
    std::vector<std::string> fields;
    const std::size_t count = in.below(3);
    fields.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        fields.emplace_back(in.pick(kMissingFields));
    }
    return fields;
}

MergedRecipient recipient(fuzz::ByteReader& in) {
    return MergedRecipient{
        .recipient_id = std::string(in.pick(kRecipientIds)),
        .github_id = in.optional_text(),
        .shopify_customer_id = in.optional_text(),
        .shopify_order_id = in.optional_text(),
        .discord_username = in.optional_text(),
        .discord_user_id = in.optional_text(),
        .missing_fields = missing_fields(in),
        .discrepancy = {.detected = in.flag(), .warning = in.optional_text()},
        .overrides = {.discord_username = in.optional_text()},
        // Ignored by the write, which sets the version itself.
        .version = static_cast<std::int64_t>(in.byte()),
        .extra_text_1 = in.optional_text(),
        .extra_text_2 = std::nullopt,
        .extra_text_3 = std::nullopt,
        .extra_list_1 = in.texts(),
        .extra_list_2 = {},
    };
}

// Mostly versions that are or are next to the stored one.
std::int64_t expected_version(fuzz::ByteReader& in, std::int64_t stored) {
    const auto wrapping = [](std::int64_t base, std::uint64_t step) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + step);
    };
    switch (in.below(6)) {
        case 0:
        case 1:
            return stored;
        case 2:
            return wrapping(stored, 1);
        case 3:
            return wrapping(stored, ~std::uint64_t{0});
        case 4:
            return 0;
        default:
            return in.int64();
    }
}

void upsert_recipient(Slot& slot, fuzz::ByteReader& in) {
    MergedRecipient record = recipient(in);
    const std::optional<std::int64_t> stored = slot.model.stored_version(record.recipient_id);
    const std::int64_t expected = expected_version(in, stored.value_or(0));
    if (tracing()) {
        std::fprintf(stderr, "  upsert_recipient %s expected %lld\n",
                     printable(record.recipient_id).c_str(), static_cast<long long>(expected));
    }

    // The SQLite store's answer: a result, or nothing when it threw the
    // overflow guard.
    std::optional<std::expected<std::int64_t, VersionConflict>> from_sqlite;
    SqliteRecipientStore* store = slot.sqlite.store();
    if (store != nullptr) {
        try {
            const auto answered = store->upsert_recipient(record, expected);
            expect(answered.has_value(), "the SQLite store answers a write");
            from_sqlite = *answered;
        } catch (const std::overflow_error&) {
            from_sqlite.reset();
        }
    }

    std::optional<std::expected<std::int64_t, VersionConflict>> written;
    try {
        written = slot.repository.upsert_recipient(record, expected);
    } catch (const std::overflow_error&) {
        expect(stored == kMaxVersion && expected == kMaxVersion,
               "a write overflows only when it names a stored version that is the largest");
        expect(store == nullptr || !from_sqlite.has_value(),
               "the SQLite store's write overflows as well");
        return;
    }
    expect(store == nullptr || from_sqlite == written,
           "the SQLite store answers the write as the repository does");
    if (!stored) {
        expect(*written == 1, "a first write stores version 1 whatever the expected version");
        slot.model.store_recipient(std::move(record), 1);
    } else if (*stored != expected) {
        expect(!written->has_value() &&
                   written->error() == VersionConflict{.expected = expected, .actual = *stored},
               "a write naming another version is refused with both versions");
    } else {
        expect(*stored != kMaxVersion, "a write past the largest version is abandoned");
        expect(*written == *stored + 1, "a write naming the stored version adds 1 to it");
        slot.model.store_recipient(std::move(record), *stored + 1);
    }
}

void set_stored_version(Slot& slot, fuzz::ByteReader& in) {
    const std::string_view id = in.pick(kRecipientIds);
    constexpr std::array kVersions = {kMaxVersion, kMaxVersion - 1, kMinVersion, std::int64_t{0},
                                      std::int64_t{-1}};
    const std::size_t choice = in.below(kVersions.size() + 1);
    const std::int64_t version = choice < kVersions.size() ? kVersions[choice] : in.int64();
    if (tracing()) {
        std::fprintf(stderr, "  TEST_set_stored_version %s %lld\n", printable(id).c_str(),
                     static_cast<long long>(version));
    }
    const bool set = slot.model.set_version(id, version);
    expect(service::db::test_seams::set_stored_version(slot.repository, id, version) == set,
           "a stored version can be set exactly when a record is stored");
    if (SqliteRecipientStore* store = slot.sqlite.store()) {
        const auto set_in_sqlite = service::db::test_seams::set_stored_version(*store, id, version);
        expect(set_in_sqlite.has_value() && *set_in_sqlite == set,
               "the SQLite store's version can be set exactly when a record is stored");
    }
}

void store_conflict_notes(Slot& slot, fuzz::ByteReader& in) {
    const std::string_view id = in.pick(kRecipientIds);
    std::vector<ConflictNote> notes;
    const std::size_t count = in.below(3);
    notes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        notes.push_back(ConflictNote{
            .recipient_id = std::string(in.pick(kRecipientIds)),
            .field = in.text(),
            .incoming_value = in.optional_text(),
            .existing_value = in.optional_text(),
            .message = in.text(),
        });
    }
    if (tracing()) {
        std::fprintf(stderr, "  store_conflict_notes %s (%zu notes)\n", printable(id).c_str(),
                     notes.size());
    }
    slot.repository.store_conflict_notes(id, notes);
    if (SqliteRecipientStore* store = slot.sqlite.store()) {
        expect(store->store_conflict_notes(id, notes).has_value(), "the SQLite store stores notes");
    }
    slot.model.store_notes(id, std::move(notes));
}

void upsert_linked_record(Slot& slot, fuzz::ByteReader& in) {
    std::string key(in.pick(kLinkedKeys));
    LinkedRecord record{
        .id = std::string(in.pick(kLinkedIds)),
        .recipient_id = std::string(in.pick(kRecipientIds)),
        .primary_ref = reference(in),
        .secondary_ref = reference(in),
        .labels = in.texts(2),
        .stamp = static_cast<std::int64_t>(in.byte()),
    };
    if (tracing()) {
        std::fprintf(stderr, "  upsert_linked_record %s id %s recipient %s\n",
                     printable(key).c_str(), printable(record.id).c_str(),
                     printable(record.recipient_id).c_str());
    }
    slot.repository.upsert_linked_record(key, record);
    if (SqliteRecipientStore* store = slot.sqlite.store()) {
        expect(store->upsert_linked_record(key, record).has_value(),
               "the SQLite store stores linked records");
    }
    slot.model.upsert_linked(std::move(key), std::move(record));
}

void upsert_record_event(Slot& slot, fuzz::ByteReader& in) {
    std::string key(in.pick(kEventKeys));
    RecordEvent event{
        .id = std::string(in.pick(kEventKeys)),
        .record_id = std::string(in.pick(kLinkedIds)),
        .text = in.text(),
        .first_detail = in.optional_text(),
        .second_detail = in.optional_text(),
        .included = in.below(4) != 0,
        .stamp = static_cast<std::int64_t>(in.byte()),
    };
    if (tracing()) {
        std::fprintf(stderr, "  upsert_record_event %s record %s included %d text %s\n",
                     printable(key).c_str(), printable(event.record_id).c_str(),
                     static_cast<int>(event.included), printable(event.text).c_str());
    }
    slot.repository.upsert_record_event(key, event);
    if (SqliteRecipientStore* store = slot.sqlite.store()) {
        expect(store->upsert_record_event(key, event).has_value(),
               "the SQLite store stores events");
    }
    slot.model.upsert_event(std::move(key), std::move(event));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader in(std::span<const std::uint8_t>(data, size));
    // Two repositories, so that a copy or a move can be followed by writes to
    // either side: each must then change alone.
    std::array<Slot, 2> slots{
        Slot{.repository = {}, .model = {}, .sqlite = Mirror(pooled_stores[0])},
        Slot{.repository = {}, .model = {}, .sqlite = Mirror(pooled_stores[1])},
    };
    position = Position{};

    for (std::size_t step = 1; step <= kMaxSteps && !in.exhausted(); ++step) {
        const std::uint8_t op = in.byte();
        Slot& slot = slots[op & 1U];
        Slot& other = slots[(op & 1U) ^ 1U];
        const std::size_t kind = (op >> 1U) % kOperations.size();
        position = Position{.step = step, .operation = kOperations[kind]};
        if (tracing()) {
            std::fprintf(stderr, "step %zu: %.*s on slot %u\n", step,
                         static_cast<int>(position.operation.size()), position.operation.data(),
                         static_cast<unsigned>(op & 1U));
        }
        bool copied = false;
        switch (kind) {
            case 0:
            case 1:
            case 2:
                upsert_recipient(slot, in);
                break;
            case 3:
                set_stored_version(slot, in);
                break;
            case 4:
                store_conflict_notes(slot, in);
                break;
            case 5:
            case 6:
                upsert_linked_record(slot, in);
                break;
            case 7:
            case 8:
                upsert_record_event(slot, in);
                break;
            case 9: {
                // Copy-assigned over what the target held (itself, at
                // times): the old contents go, and nothing of the copy may
                // point into them or into the source.
                Slot& target = in.flag() ? other : slot;
                retire_sqlite(slot);
                retire_sqlite(target);
                target.repository = slot.repository;
                target.model = slot.model;
                copied = true;
                break;
            }
            default: {
                // A copy takes the place of its source, which is destroyed:
                // the copy must not point into it. Then the copy moves to
                // the other slot or back.
                Slot& target = in.flag() ? other : slot;
                retire_sqlite(slot);
                retire_sqlite(target);
                RecipientRepository copy(slot.repository);
                Model model = slot.model;
                slot.repository = RecipientRepository();
                slot.model = Model();
                target.repository = std::move(copy);
                target.model = std::move(model);
                copied = true;
                break;
            }
        }
        // A write can only change its own repository, unless the two share
        // something they must not; that shows at the latest in the full
        // reads at the end.
        verify(slot);
        if (copied) {
            verify(other);
        }
    }
    position.operation = "end of input";
    verify(slots[0]);
    verify(slots[1]);
    // Reading the stores after every step would cost most of the run; their
    // answers to writes were compared at every step, and these reads cover
    // every write before them.
    verify_sqlite(slots[0]);
    verify_sqlite(slots[1]);
    return 0;
}

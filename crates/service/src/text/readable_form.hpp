#pragma once

// Builds the readable forms of the library's records (their operator<<):
// "Name{field: value, field: value}", texts quoted as the ApiError debug
// form quotes its message, absent optionals as "absent", lists in brackets.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace service::text {

// Writes `text` in double quotes, escaped as debug_form(ApiError) escapes
// its message, so every readable form shows every byte the same way.
void write_quoted(std::ostream& out, std::string_view text);

// One record's form on `out`: the name and "{" on construction, a field per
// call, "}" from end(). Not copyable; lives for one operator<< call.
class RecordForm {
public:
    RecordForm(std::ostream& out, std::string_view name);
    RecordForm(const RecordForm&) = delete;
    RecordForm& operator=(const RecordForm&) = delete;
    ~RecordForm() = default;

    RecordForm& text(std::string_view name, std::string_view value);
    RecordForm& text(std::string_view name, const std::string& value) {
        return text(name, std::string_view(value));
    }
    RecordForm& text(std::string_view name, const std::optional<std::string>& value);
    RecordForm& texts(std::string_view name, const std::vector<std::string>& values);
    RecordForm& number(std::string_view name, std::int64_t value);
    RecordForm& number(std::string_view name, std::uint64_t value);
    RecordForm& flag(std::string_view name, bool value);
    // A field written by the value's own operator<<.
    template <class Value>
    RecordForm& value(std::string_view name, const Value& field_value) {
        start(name);
        out_ << field_value;
        return *this;
    }
    // A list written element by element with their operator<<.
    template <class Value>
    RecordForm& values(std::string_view name, const std::vector<Value>& list) {
        start(name);
        out_ << '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            out_ << (i == 0 ? "" : ", ") << list[i];
        }
        out_ << ']';
        return *this;
    }
    // An optional record: "absent" or its form.
    template <class Value>
    RecordForm& optional(std::string_view name, const std::optional<Value>& field_value) {
        start(name);
        if (field_value) {
            out_ << *field_value;
        } else {
            out_ << "absent";
        }
        return *this;
    }
    std::ostream& end();

private:
    void start(std::string_view name);

    std::ostream& out_;
    bool first_ = true;
};

}  // namespace service::text

#include "cli/options.hpp"

#include "cli/numbers.hpp"
#include "cli/option_table.hpp"
#include "io/text.hpp"

namespace harness::detail {
namespace {

// The rows that the passes after the scan read by name.
constexpr std::size_t kIncludeIgnored = index_of("include-ignored");
constexpr std::size_t kIgnored = index_of("ignored");
constexpr std::size_t kTest = index_of("test");
constexpr std::size_t kHelp = index_of("help", 'h');
constexpr std::size_t kZ = index_of("", 'Z');

// The name an error message uses for an option: its long name, else its letter.
std::string display_name(const OptionSpec& spec) {
    return spec.long_name.empty() ? std::string(1, spec.short_name) : std::string(spec.long_name);
}

// What the scan found: every value given per option (flags record an empty
// value), and the free arguments.
struct Scan {
    std::array<std::vector<std::string_view>, kOptions.size()> given;
    std::vector<std::string_view> free;

    [[nodiscard]] bool present(std::size_t option) const { return !given[option].empty(); }
};

// An option as written in one argument, and the value written with it.
struct Named {
    std::size_t option;
    std::string_view written;
};

std::optional<std::size_t> find_long(std::string_view name) {
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
        if (!kOptions[k].long_name.empty() && kOptions[k].long_name == name) {
            return k;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> find_short(std::string_view letter) {
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
        if (letter.size() == 1 && kOptions[k].short_name == letter[0]) {
            return k;
        }
    }
    return std::nullopt;
}

// Splits one argument that starts with a dash into the options it names: one
// long option, or a group of short ones where an option that takes a value
// takes the rest of the argument. `inline_value` receives that value.
std::expected<std::vector<Named>, std::string> split_argument(
    std::string_view arg, std::optional<std::string_view>& inline_value) {
    std::vector<Named> named;
    if (arg[1] == '-') {
        std::string_view name = arg.substr(2);
        if (const auto eq = name.find('='); eq != std::string_view::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const auto found = find_long(name);
        if (!found) {
            return std::unexpected(quoted_message("Unrecognized option: ", name, ""));
        }
        named.push_back({*found, name});
        return named;
    }
    std::string_view rest = arg.substr(1);
    while (!rest.empty()) {
        // A whole UTF-8 sequence where one starts, so "-é" is reported as 'é'.
        const std::string_view letter = rest.substr(0, next_code_point(rest, 0).length);
        rest.remove_prefix(letter.size());
        const auto found = find_short(letter);
        if (!found) {
            return std::unexpected(quoted_message("Unrecognized option: ", letter, ""));
        }
        named.push_back({*found, letter});
        if (kOptions[*found].takes_value() && !rest.empty()) {
            inline_value = rest;
            break;
        }
    }
    return named;
}

// Reads the arguments' syntax: which option each argument names, and the
// value each takes, from its own argument or else the next one whatever it
// looks like. Knows nothing of what the values mean.
std::expected<Scan, std::string> scan(std::span<const std::string_view> args) {
    Scan result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            result.free.insert(result.free.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                               args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            result.free.push_back(arg);
            continue;
        }
        std::optional<std::string_view> inline_value;
        auto named = split_argument(arg, inline_value);
        if (!named) {
            return std::unexpected(std::move(named.error()));
        }
        for (std::size_t n = 0; n < named->size(); ++n) {
            const auto& [option, written] = (*named)[n];
            const bool last = n + 1 == named->size();
            if (!kOptions[option].takes_value()) {
                if (last && inline_value) {
                    return std::unexpected(
                        quoted_message("Option ", written, " does not take an argument"));
                }
                result.given[option].emplace_back();
            } else if (inline_value) {
                result.given[option].push_back(*inline_value);
            } else if (i + 1 < args.size()) {
                result.given[option].push_back(args[++i]);
            } else {
                return std::unexpected(quoted_message("Argument to option ", written, " missing"));
            }
        }
    }
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
        if (kOptions[k].occurs == Occurs::Once && result.given[k].size() > 1) {
            return std::unexpected(
                quoted_message("Option ", display_name(kOptions[k]), " given more than once"));
        }
    }
    return result;
}

// -Z opens the unstable options, where the runner permits it at all.
Applied open_unstable(const Scan& s, bool unstable_permitted, Options& options) {
    if (!s.present(kZ)) {
        return {};
    }
    if (!unstable_permitted) {
        return std::unexpected(
            "the option -Z is only accepted where unstable features are permitted (build "
            "option SERVICE_UNSTABLE_TESTS, or SERVICE_TEST_UNSTABLE=1)");
    }
    const std::string_view value = s.given[kZ].front();
    if (value != "unstable-options") {
        return std::unexpected(quoted_message("Unrecognized argument to -Z: ", value,
                                              " (the only one is unstable-options)"));
    }
    options.unstable_options = true;
    return {};
}

}  // namespace

std::expected<Options, std::string> parse_options(std::span<const std::string_view> args,
                                                  bool unstable_permitted) {
    auto scanned = scan(args);
    if (!scanned) {
        return std::unexpected(std::move(scanned.error()));
    }
    const Scan& s = *scanned;
    Options options;
    if (s.present(kHelp)) {
        options.help = true;
        return options;
    }
    if (auto opened = open_unstable(s, unstable_permitted, options); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
        if (kOptions[k].unstable && s.present(k) && !options.unstable_options) {
            return std::unexpected("the option --" + std::string(kOptions[k].long_name) +
                                   " is unstable and needs -Z unstable-options");
        }
    }
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
        if (kOptions[k].apply == nullptr) {
            continue;
        }
        for (const std::string_view value : s.given[k]) {
            if (auto applied = kOptions[k].apply(options, value); !applied) {
                return std::unexpected(std::move(applied.error()));
            }
        }
    }

    // The rules that span options.
    if (s.present(kIncludeIgnored) && s.present(kIgnored)) {
        return std::unexpected(
            "the options --include-ignored and --ignored are mutually exclusive");
    }
    if (s.present(kTest)) {
        options.run_tests = true;  // --test wins over --bench
    }
    options.filters.assign(s.free.begin(), s.free.end());
    return options;
}

}  // namespace harness::detail

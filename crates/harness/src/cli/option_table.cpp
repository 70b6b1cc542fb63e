/*
 * Holds the value readers that rows of kOptions point to. Each takes the text of one value, checks
 * it and either stores the result in Options or returns a message naming the option; a refused
 * value leaves Options unchanged. Number parsing is left to the shared functions of
 * cli/numbers.hpp.
 */
#include "cli/option_table.hpp"

#include "cli/numbers.hpp"

namespace harness::detail {

Applied apply_threads(Options& options, std::string_view value) {
    auto count = parse_thread_count(value);
    if (!count) {
        // The zero case has its own sentence because `reason` is empty then and would leave
        // "(error: )".
        return std::unexpected(count.error().zero
                                   ? std::string("argument for --test-threads must not be 0")
                                   : "argument for --test-threads must be a number > 0 (error: " +
                                         count.error().reason + ")");
    }
    options.test_threads = *count;
    return {};
}

Applied apply_color(Options& options, std::string_view value) {
    if (value == "auto") {
        options.color = ColorChoice::Auto;
    } else if (value == "always") {
        options.color = ColorChoice::Always;
    } else if (value == "never") {
        options.color = ColorChoice::Never;
    } else {
        return std::unexpected("argument for --color must be auto, always, or never (was " +
                               std::string(value) + ")");
    }
    return {};
}

Applied apply_format(Options& options, std::string_view value) {
    if (value == "pretty") {
        options.format = Format::Pretty;
    } else if (value == "terse") {
        options.format = Format::Terse;
    } else if (value == "json" || value == "junit") {
        // The --format row itself is stable, so the check for its two unstable values has to be
        // here. It reads unstable_options, which no row's function sets, so that field must be
        // filled in before the options are applied.
        if (!options.unstable_options) {
            return std::unexpected("the format " + std::string(value) +
                                   " is unstable and needs -Z unstable-options");
        }
        options.format = value == "json" ? Format::Json : Format::Junit;
    } else {
        return std::unexpected("argument for --format must be pretty, terse, json or junit (was " +
                               std::string(value) + ")");
    }
    return {};
}

// Zero is accepted as a seed. Only shuffle_seed is written; options.shuffle stays as it was.
Applied apply_seed(Options& options, std::string_view value) {
    auto number = parse_decimal(value);
    if (!number) {
        return std::unexpected(
            "argument for --shuffle-seed must be a number (error: " + number.error() + ")");
    }
    options.shuffle_seed = *number;
    return {};
}

Applied apply_repeat(Options& options, std::string_view value) {
    auto number = parse_decimal(value);
    if (!number || *number == 0) {
        // `number` holds a value when it is 0 and an error otherwise, so error() is read only in
        // the second case.
        return std::unexpected("argument for --repeat must be a number > 0 (error: " +
                               (number ? std::string("it is 0") : number.error()) + ")");
    }
    options.repeat = static_cast<std::size_t>(*number);
    return {};
}

Applied apply_report_file(Options& options, std::string_view value) {
    // The first colon ends the format, so a path may contain more: "junit:a:b" gives the path
    // "a:b".
    const auto colon = value.find(':');
    const std::string_view format = value.substr(0, colon);
    // Without a colon, `format` is the whole text, so "json" alone would pass the name test; the
    // npos test refuses it. The size test refuses "json:", which has no path.
    if (colon == std::string_view::npos || colon + 1 == value.size() ||
        (format != "json" && format != "junit")) {
        return std::unexpected("argument for --report-file must be json:PATH or junit:PATH (was " +
                               std::string(value) + ")");
    }
    // Appends, since the option may be repeated: the files are kept in the order in which they are
    // applied.
    options.report_files.push_back({.format = format == "json" ? Format::Json : Format::Junit,
                                    .path = std::string(value.substr(colon + 1))});
    return {};
}

}  // namespace harness::detail

#pragma once

// A machine-readable report kept in a file as the run goes, so that a run
// that dies still leaves a valid document of what finished. Test output
// never reaches it: only the listener writes the file.

#include <expected>
#include <memory>
#include <string>

#include "events/listener.hpp"
#include "io/output_place.hpp"
#include "reporters/reporter.hpp"

namespace harness::detail {

// A listener that writes `file.format` (json or junit) to `place`, settled
// from `file.path`:
//   json   appended one line per event, each written whole at once, so the
//          file is valid JSON Lines between any two writes;
//   junit  the whole document rewritten into a temporary file beside it and
//          renamed over it as the run goes (paced by VersionPacing, checked at
//          each result and each flush), and once more, sorted, when the run
//          ends.
// What holds no document (a FIFO, a device) gets the whole report once, at
// the end. Fails when the file cannot be created.
[[nodiscard]] std::expected<std::unique_ptr<Listener>, std::string> open_report_file(
    const ReportFile& file, OutputPlace place, const ReportSettings& settings);

// "cannot create the report file PATH: REASON".
[[nodiscard]] std::string report_file_error(const std::string& path, int error);

}  // namespace harness::detail

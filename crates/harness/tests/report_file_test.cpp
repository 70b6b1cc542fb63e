// The files a run writes besides its standard output (--report-file,
// XML_OUTPUT_FILE, --logfile and a test engine's files), wherever they are
// named: a FIFO, a device, a link, a long name, a folder the tests leave.
// Each lands complete and valid where the user named it, or the run says why
// and exits 101; nothing blocks, in both builds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "process.hpp"

namespace {

using harness::testing::ProcessOptions;
using harness::testing::ProcessResult;
using harness::testing::run_process;

using Env = std::vector<std::pair<std::string, std::string>>;
namespace fs = std::filesystem;

// A run given --logfile prints this ahead of any error, so the expected standard error of those
// runs starts with it.
constexpr const char* kLogWarning = "warning: `--logfile` is deprecated\n";

// A fresh folder, removed at the end.
class Folder {
public:
    Folder() {
        // mkdtemp writes the chosen name over the six X characters in place, so the pattern has to
        // be a string of its own that can be changed.
        std::string pattern = fs::temp_directory_path() / "harness-reports-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    // remove_all removes a symbolic link itself and does not follow it, so links to devices or
    // into another folder leave their targets alone.
    ~Folder() { fs::remove_all(path_); }
    // A copy would remove the same folder a second time, and while the other still used it.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    [[nodiscard]] std::string operator/(const std::string& name) const {
        return path_ + "/" + name;
    }
    [[nodiscard]] const std::string& path() const { return path_; }

    // The names it holds.
    [[nodiscard]] std::set<std::string> names() const {
        // A set makes the comparison independent of the order the directory is read in, and any
        // extra entry, such as a temporary file left behind, makes it fail.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

private:
    std::string path_;
};

// A file that is missing or cannot be opened gives an empty string and no error, which `complete`
// then rejects. Links are followed, so the target's text is what comes back.
std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Build {
    const char* name;
    const char* program;
};

// Each test below loops over both programs with the same expectations, so the two builds are held
// to one behaviour.
constexpr Build kBuilds[] = {{"in-process", HARNESS_FIXTURE},
                             {"isolating", HARNESS_FIXTURE_ISOLATING}};

// Runs the faults table with -Z unstable-options, in `folder` when given. A
// run that blocks is killed long before the test's own time-out.
ProcessResult run_reports(const Build& build, std::vector<std::string> args, Env env = {},
                          const std::string& folder = {}) {
    ProcessOptions options;
    options.env = std::move(env);
    // Added to what the caller passes, so a test names just the variables it is about.
    options.env.insert(options.env.end(),
                       {{"SERVICE_TEST_UNSTABLE", "1"}, {"HARNESS_FIXTURE_TABLE", "faults"}});
    // The default is 120 seconds; a shorter limit lets a run that blocks show up as `hung` while
    // the test can still report it.
    options.kill_after = std::chrono::seconds(20);
    args.insert(args.begin(), {"-Z", "unstable-options"});
    if (folder.empty()) {
        return run_process(build.program, args, options);
    }
    // The shell takes the folder as $0 and the rest as "$@", giving `sh -c '...' folder program -Z
    // unstable-options ...`. Passed this way, names with spaces need no quoting. exec puts the
    // program in the shell's place, so the process that run_process watches and kills is the
    // fixture itself. The test's own working folder does not change, and a relative program path
    // would be looked up from the new one.
    args.insert(args.begin(), {"-c", "cd \"$0\" && exec \"$@\"", folder, build.program});
    return run_process("/bin/sh", args, options);
}

// What a complete document of a run of `passes` alone looks like, per output.
enum class Kind : std::uint8_t { Json, Junit, Log };

struct OutputKind {
    const char* name;
    Kind kind;
};

constexpr OutputKind kOutputs[] = {
    {"json", Kind::Json}, {"junit", Kind::Junit}, {"log", Kind::Log}};

// The two report kinds share one option and differ in the prefix, as in `--report-file
// json:/tmp/r`; the log has an option of its own, returned after the switch.
std::vector<std::string> output_args(Kind kind, const std::string& path) {
    switch (kind) {
        case Kind::Json:
            return {"--report-file", "json:" + path};
        case Kind::Junit:
            return {"--report-file", "junit:" + path};
        case Kind::Log:
            break;
    }
    return {"--logfile", path};
}

// Builds the whole expected standard error, not a part of it. For a log at `p` that is the
// deprecation warning, then `error: io error when writing the log file p: ` and the reason; a
// report has no warning line.
std::string io_error(Kind kind, const std::string& path, const std::string& reason) {
    const std::string what = kind == Kind::Log ? "the log file " : "the report file ";
    return std::string(kind == Kind::Log ? kLogWarning : "") + "error: io error when writing " +
           what + path + ": " + reason + "\n";
}

// Whether `text` is a whole document of a run in which `passes` passed.
bool complete(Kind kind, const std::string& text) {
    switch (kind) {
        case Kind::Json:
            // The checks cover the start, the test's own event and the closing suite event, so a
            // document cut short anywhere fails one of them. The newline before the last event
            // makes sure it begins a line of its own.
            return text.starts_with("{ \"type\": \"suite\", \"event\": \"started\"") &&
                   text.find("\"name\": \"passes\", \"event\": \"ok\"") != std::string::npos &&
                   text.find("\n{ \"type\": \"suite\", \"event\": \"ok\"") != std::string::npos &&
                   text.ends_with("}\n");
        case Kind::Junit:
            // The closing tag has to be the very end, so neither a truncated document nor text
            // after it passes.
            return text.starts_with("<?xml") && text.find("name=\"passes\"") != std::string::npos &&
                   text.ends_with("</testsuites>\n");
        case Kind::Log:
            break;
    }
    // Only the end is compared, so a log that lists other tests before `passes` counts as complete
    // too.
    return text.ends_with("ok passes\n");
}

// lstat looks at the name itself, so a link that leads to a FIFO does not count as one.
bool is_fifo(const std::string& path) {
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// Compares the text stored in the link without resolving it, so `target` must be spelled as it was
// when the link was made. If the link cannot be read the result is an empty path, not an
// exception.
bool is_link_to(const std::string& path, const std::string& target) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path)) && fs::read_symlink(path, error) == target;
}

TEST(ReportFiles, AFifoWithoutAReaderIsAWriteErrorNotAHang) {
    for (const Build& build : kBuilds) {
        for (const OutputKind& output : kOutputs) {
            for (const bool engine : {false, true}) {
                // XML_OUTPUT_FILE names a JUnit document, so the variant through the environment
                // is run for that kind alone: four runs per build, three by option and one by
                // variable.
                if (engine && output.kind != Kind::Junit) {
                    continue;
                }
                SCOPED_TRACE(std::string(build.name) + ": " + output.name +
                             (engine ? " (XML_OUTPUT_FILE)" : ""));
                const Folder folder;
                const std::string fifo = folder / "fifo";
                ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                std::vector<std::string> args = {"--exact", "passes"};
                Env env;
                if (engine) {
                    env.emplace_back("XML_OUTPUT_FILE", fifo);
                } else {
                    const auto named = output_args(output.kind, fifo);
                    args.insert(args.begin(), named.begin(), named.end());
                }
                const ProcessResult result = run_reports(build, args, env);
                EXPECT_FALSE(result.hung);
                // The tests themselves pass, and the report says so, yet the run exits with 101
                // because an output the user asked for could not be written.
                EXPECT_EQ(result.exit_status, 101);
                EXPECT_NE(result.out.find("test result: ok. 1 passed"), std::string::npos)
                    << result.out;
                // This is the text of ENXIO, which opening a FIFO for writing gives when the open
                // is non-blocking and nobody reads. A blocking open would wait for a reader
                // instead.
                EXPECT_EQ(result.err, io_error(output.kind, fifo, "No such device or address"));
                // The name must still be the FIFO, so putting a regular file in its place would
                // fail here.
                EXPECT_TRUE(is_fifo(fifo));
            }
        }
    }
}

// A test engine's files are only touched and removed: a FIFO or a device
// among them is given the time, never opened, and never removed.
TEST(ReportFiles, AnEngineFileThatIsNoFileIsLeftAsItIs) {
    for (const Build& build : kBuilds) {
        for (const char* variable : {"TEST_SHARD_STATUS_FILE", "TEST_PREMATURE_EXIT_FILE"}) {
            for (const bool fifo : {true, false}) {
                SCOPED_TRACE(std::string(build.name) + ": " + variable +
                             (fifo ? " a FIFO nobody reads" : " a link to /dev/null"));
                const Folder folder;
                const std::string path = folder / "file";
                // Both calls return 0 on success, so one assertion covers whichever of them made
                // the file.
                ASSERT_EQ(
                    fifo ? ::mkfifo(path.c_str(), 0600) : ::symlink("/dev/null", path.c_str()), 0);
                const ProcessResult result =
                    run_reports(build, {"--exact", "passes"}, {{variable, path}});
                EXPECT_FALSE(result.hung);
                EXPECT_EQ(result.exit_status, 0);
                EXPECT_EQ(result.err, "");
                // A regular premature-exit file is gone after a run, as the test with the changed
                // folder expects below. These two kinds have to survive it.
                EXPECT_TRUE(fifo ? is_fifo(path) : is_link_to(path, "/dev/null"));
            }
        }
    }
}

// Where the output is named: what it is, and how the outcome is checked.
enum class Destination : std::uint8_t { LinkToFile, FifoWithReader, LinkToFull, LinkToStdout };

TEST(ReportFiles, WriteThroughLinksAndIntoWhatIsNotAFile) {
    struct Case {
        const char* title;
        Destination destination;
    };
    const Case cases[] = {
        {"a link to a file in another folder", Destination::LinkToFile},
        {"a FIFO with a reader", Destination::FifoWithReader},
        {"a link to /dev/full", Destination::LinkToFull},
        {"a link to /dev/stdout", Destination::LinkToStdout},
    };
    for (const Build& build : kBuilds) {
        for (const OutputKind& output : kOutputs) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(build.name) + ": " + output.name + " to " + c.title);
                // The name the run is given and the file it leads to lie in different folders, so
                // a temporary file left beside either one shows up in `names`.
                const Folder named;
                const Folder elsewhere;
                const std::string path = named / "report";
                const std::string target = elsewhere / "target";
                int reader = -1;
                switch (c.destination) {
                    case Destination::LinkToFile:
                        // The temporary stream is closed at the end of the statement, so the old
                        // text is on disk before the run. A json or junit document has to start
                        // the file, so any old text kept in front of it would fail `complete`.
                        std::ofstream(target) << "an older report\n";
                        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
                        break;
                    case Destination::FifoWithReader:
                        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                        // Opened before the run, so that the run finds a reader. O_NONBLOCK makes
                        // this open return at once instead of waiting for a writer, and O_CLOEXEC
                        // keeps the descriptor out of the child. Nothing is read until the run has
                        // ended, so the document has to fit in the FIFO's buffer.
                        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                        ASSERT_GE(reader, 0);
                        break;
                    case Destination::LinkToFull:
                        // /dev/full can be opened like a file, but writing to it fails with
                        // ENOSPC, so the error appears at the write and not at the open.
                        ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0);
                        break;
                    case Destination::LinkToStdout:
                        // In the child this leads to its own standard output, the pipe that
                        // run_process reads, so report and document arrive in `result.out`
                        // together.
                        ASSERT_EQ(::symlink("/dev/stdout", path.c_str()), 0);
                        break;
                }
                std::vector<std::string> args = output_args(output.kind, path);
                args.insert(args.end(), {"--exact", "passes"});
                const ProcessResult result = run_reports(build, args);
                EXPECT_FALSE(result.hung);
                // What standard error holds when the output could be written: nothing, or the
                // warning alone for a log.
                const std::string clean = output.kind == Kind::Log ? kLogWarning : "";
                switch (c.destination) {
                    case Destination::LinkToFile:
                        EXPECT_EQ(result.exit_status, 0);
                        EXPECT_EQ(result.err, clean);
                        // The link must still be there: renaming a finished file over the name
                        // would have replaced it and left the target old.
                        EXPECT_TRUE(is_link_to(path, target));
                        EXPECT_TRUE(complete(output.kind, read_file(target))) << read_file(target);
                        EXPECT_EQ(named.names(), std::set<std::string>{"report"});
                        EXPECT_EQ(elsewhere.names(), std::set<std::string>{"target"});
                        break;
                    case Destination::FifoWithReader: {
                        EXPECT_EQ(result.exit_status, 0);
                        EXPECT_EQ(result.err, clean);
                        EXPECT_TRUE(is_fifo(path));
                        std::string got;
                        char buffer[4096];
                        // The run is over and no writer is left, so the read returns 0 once the
                        // FIFO is empty and ends the loop.
                        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
                            got.append(buffer, static_cast<std::size_t>(n));
                        }
                        ::close(reader);
                        EXPECT_TRUE(complete(output.kind, got)) << got;
                        break;
                    }
                    case Destination::LinkToFull:
                        EXPECT_EQ(result.exit_status, 101);
                        // The message names the path as the user gave it, not the device behind
                        // the link.
                        EXPECT_EQ(result.err,
                                  io_error(output.kind, path, "No space left on device"));
                        EXPECT_TRUE(is_link_to(path, "/dev/full"));
                        break;
                    case Destination::LinkToStdout: {
                        EXPECT_EQ(result.exit_status, 0);
                        EXPECT_EQ(result.err, clean);
                        EXPECT_TRUE(is_link_to(path, "/dev/stdout"));
                        // The document follows the report on standard output.
                        const auto report_end = result.out.find("finished in ");
                        ASSERT_NE(report_end, std::string::npos) << result.out;
                        // The report closes with `finished in 0.00s` and two newlines. Searching
                        // from `finished in` skips the blank lines further up, and the 2 steps
                        // over the newlines, so `after` begins with the document's first byte.
                        const std::string after =
                            result.out.substr(result.out.find("\n\n", report_end) + 2);
                        EXPECT_TRUE(complete(output.kind, after)) << result.out;
                        break;
                    }
                }
            }
        }
    }
}

// All outputs have relative names and one test changes the working folder while the run goes on. A
// name resolved after that would end up in `moved_to`, or a removal would miss its file, so both
// folders are checked.
TEST(ReportFiles, StayWhereTheyWereNamedWhenATestChangesFolder) {
    for (const Build& build : kBuilds) {
        SCOPED_TRACE(build.name);
        const Folder start;
        const Folder moved_to;
        const Env env = {{"XML_OUTPUT_FILE", "engine.xml"},
                         {"TEST_PREMATURE_EXIT_FILE", "premature"},
                         {"TEST_SHARD_STATUS_FILE", "status"},
                         {"HARNESS_FIXTURE_CHDIR", moved_to.path()}};
        const ProcessResult result = run_reports(
            build,
            {"--report-file", "junit:report.xml", "--report-file", "json:report.jsonl", "--logfile",
             "log", "--test-threads", "1", "--exact", "changes_directory", "passes"},
            env, start.path());
        EXPECT_FALSE(result.hung);
        EXPECT_EQ(result.exit_status, 0) << result.out;
        EXPECT_EQ(result.err, kLogWarning);
        // `premature` is missing from this list on purpose: it has to be removed from the start
        // folder even though the run has moved away. The status file stays.
        EXPECT_EQ(start.names(), (std::set<std::string>{"engine.xml", "log", "report.jsonl",
                                                        "report.xml", "status"}));
        EXPECT_EQ(moved_to.names(), std::set<std::string>{});
        for (const char* junit : {"report.xml", "engine.xml"}) {
            const std::string text = read_file(start / junit);
            EXPECT_TRUE(complete(Kind::Junit, text)) << text;
            // Both documents name the test that changed the folder, so the option and the engine's
            // variable each give a full report of the run.
            EXPECT_NE(text.find("name=\"changes_directory\""), std::string::npos) << text;
        }
        EXPECT_TRUE(complete(Kind::Json, read_file(start / "report.jsonl")));
        // One thread fixes the order, so the log can be compared whole. Its second line belongs to
        // a test that ran after the folder changed and still has to land in the first folder.
        EXPECT_EQ(read_file(start / "log"), "ok changes_directory\nok passes\n");
    }
}

// 255 bytes is the usual limit for a file name on Linux, so a run that wrote through a helper file
// named by adding to the given name would fail on the longest ones.
TEST(ReportFiles, TheLongestNameThatFitsKeepsItsReport) {
    // 250 and 255 bytes; the last of 127 two-byte characters and one byte.
    std::string accented;
    for (int i = 0; i < 127; ++i) {
        // One accented letter in UTF-8. With two bytes per character, a name shortened to an odd
        // number of bytes would be cut inside one.
        accented += "\xc3\xa9";
    }
    accented += "x";
    for (const Build& build : kBuilds) {
        // The sizes are 246 + 4 = 250 and 251 + 4 = 255 for the plain names, and 127 * 2 + 1 = 255
        // for the accented one.
        for (const std::string& name :
             {std::string(246, 'r') + ".xml", std::string(251, 'r') + ".xml", accented}) {
            SCOPED_TRACE(std::string(build.name) + ": " + std::to_string(name.size()) + " bytes");
            const Folder folder;
            const std::string path = folder / name;
            const ProcessResult result =
                run_reports(build, {"--report-file", "junit:" + path, "--exact", "passes"});
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(complete(Kind::Junit, read_file(path)));
            // Only the full name may be left: a shortened name or a leftover helper file would be
            // a second entry or a different one.
            EXPECT_EQ(folder.names(), std::set<std::string>{name});
        }
    }
}

// Each case reaches one file by two names. The run has to find that out before it starts, name
// both as they were given, and leave the folder untouched.
TEST(ReportFiles, TwoOutputsOnOneFileAreRefusedBeforeAnythingRuns) {
    const std::string tail = " are the same file; each output needs a file of its own\n";
    struct Case {
        const char* title;
        std::vector<std::string> args;
        Env env;
        std::string err;  // after "error: "; the folder as <DIR>
    };
    // The cases go from equal names to ones that differ as text: relative and absolute, a symbolic
    // link, and a hard link. In the two cases with a log the message names the log first.
    const Case cases[] = {
        {"json and junit",
         {"--report-file", "json:same", "--report-file", "junit:same"},
         {},
         "the json report file same and the junit report file same"},
        {"the engine's file and the log",
         {"--logfile", "same"},
         {{"XML_OUTPUT_FILE", "same"}},
         "the log file same and the junit report file same"},
        {"a json report and the log",
         {"--logfile", "same", "--report-file", "json:same"},
         {},
         "the log file same and the json report file same"},
        {"a relative and an absolute name",
         {"--report-file", "json:same", "--report-file", "junit:<DIR>/same"},
         {},
         "the json report file same and the junit report file <DIR>/same"},
        {"a name and a link to it",
         {"--report-file", "json:same", "--report-file", "junit:link"},
         {},
         "the json report file same and the junit report file link"},
        {"a name and a hard link to it",
         {"--report-file", "json:existing", "--report-file", "junit:hard"},
         {},
         "the json report file existing and the junit report file hard"},
        {"a report and the premature-exit file",
         {"--report-file", "junit:same"},
         {{"TEST_PREMATURE_EXIT_FILE", "same"}},
         "the junit report file same and the premature-exit file same"},
    };
    for (const Build& build : kBuilds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(build.name) + ": " + c.title);
            const Folder folder;
            // `same` does not exist yet, so this link dangles. The case that uses it has to be
            // recognised from where the link leads, since there is no file to compare.
            ASSERT_EQ(::symlink("same", (folder / "link").c_str()), 0);
            std::ofstream(folder / "existing") << "kept\n";
            // Two hard links have nothing in common but the file itself, so comparing paths cannot
            // find this pair; that is why `existing` is created first.
            ASSERT_EQ(::link((folder / "existing").c_str(), (folder / "hard").c_str()), 0);
            // The folder is new for each run, so the table holds a placeholder in its place. One
            // replacement is enough, as no text in the table has more than one; 5 is the length of
            // `<DIR>`.
            const auto in_folder = [&](std::string text) {
                if (const auto at = text.find("<DIR>"); at != std::string::npos) {
                    text.replace(at, 5, folder.path());
                }
                return text;
            };
            std::vector<std::string> args;
            args.reserve(c.args.size() + 2);
            for (const std::string& arg : c.args) {
                args.push_back(in_folder(arg));
            }
            args.insert(args.end(), {"--exact", "passes"});
            const std::string err = in_folder(c.err);
            // The warning about --logfile comes before the refusal, so it is expected here too.
            const bool log = std::find(args.begin(), args.end(), "--logfile") != args.end();
            const ProcessResult result = run_reports(build, args, c.env, folder.path());
            EXPECT_EQ(result.exit_status, 101);
            // Not even the line that announces the tests may appear, which shows the refusal came
            // before the run began.
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, (log ? kLogWarning : std::string()) + "error: " + err + tail);
            // `same` must not be here: neither output was created. `existing` keeps its text as
            // well, so it was not emptied before the refusal.
            EXPECT_EQ(folder.names(), (std::set<std::string>{"existing", "hard", "link"}));
            EXPECT_EQ(read_file(folder / "existing"), "kept\n");
        }
    }
}

// A device holds no document: two outputs may both go to it.
TEST(ReportFiles, TwoOutputsMayShareADevice) {
    for (const Build& build : kBuilds) {
        SCOPED_TRACE(build.name);
        // The name is the same for both outputs, which for a regular file the test above expects
        // to be refused. Here the run has to go through with nothing but the warning.
        const ProcessResult result = run_reports(build, {"--logfile", "/dev/null", "--report-file",
                                                         "json:/dev/null", "--exact", "passes"});
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, kLogWarning);
    }
}

// A descriptor that a started program inherited would let it write into the report or hold it
// open. The run has all three kinds of output open to cover them together.
TEST(ReportFiles, NoOutputReachesAProgramATestStarts) {
    for (const Build& build : kBuilds) {
        SCOPED_TRACE(build.name);
        const Folder folder;
        const ProcessResult result =
            run_reports(build,
                        {"--report-file", "json:" + (folder / "report.jsonl"), "--report-file",
                         "junit:" + (folder / "report.xml"), "--logfile", folder / "log", "--exact",
                         "sees_outputs_closed_on_exec"},
                        {{"HARNESS_FIXTURE_OUTPUT_DIR", folder.path()}});
        // The check is left to the fixture's test, which is told the folder through the variable.
        // A failure there shows here as an exit status other than 0, with the report printed to
        // explain it.
        EXPECT_EQ(result.exit_status, 0) << result.out;
        EXPECT_EQ(result.err, kLogWarning);
    }
}

}  // namespace

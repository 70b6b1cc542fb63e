#include "supervise/executor.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <utility>

#include "authoring/suite_run.hpp"
#include "capture/capture.hpp"
#include "execute/last_words.hpp"
#include "execute/test_state.hpp"
#include "process/descendants.hpp"
#include "process/ending.hpp"
#include "process/run_guards.hpp"
#include "process/start_state.hpp"
#include "supervise/executor_folder.hpp"
#include "supervise/suite_board.hpp"

extern char** environ;

namespace harness::detail {
namespace {

std::vector<int> g_inherited;
std::vector<std::string> g_arguments;
bool g_other_threads = false;

// The program's own file: "/proc/self/exe" itself would name whatever runs
// the program, an interpreter such as valgrind included.
std::string program_file() {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof buffer) {
        return "/proc/self/exe";
    }
    return {buffer, static_cast<std::size_t>(length)};
}

// The descriptors an executor keeps, in order: those the process had when
// the run began, its channel's and its board's. Every other is the reporter's (its
// report, its log and report files, other executors' channels).
std::vector<unsigned> kept_descriptors(const ExecutorJob& job) {
    std::vector<unsigned> kept(g_inherited.begin(), g_inherited.end());
    const ChannelDescriptors own = job.channel->descriptors();
    kept.insert(kept.end(), {static_cast<unsigned>(own.shared), static_cast<unsigned>(own.heap),
                             static_cast<unsigned>(own.wake)});
    if (job.board != nullptr) {
        kept.push_back(static_cast<unsigned>(job.board->descriptor()));
    }
    std::ranges::sort(kept);
    return kept;
}

// Closes every descriptor but `kept` (sorted): async-signal-safe, for the
// child between fork and exec. One system call per gap where the kernel
// closes ranges; else each descriptor up to the process's limit.
void close_all_but(const std::vector<unsigned>& kept, unsigned limit) {
    unsigned from = 0;
    for (std::size_t i = 0; i <= kept.size(); ++i) {
        const unsigned to = i < kept.size() ? kept[i] : ~0U;
        if (to > from && ::syscall(SYS_close_range, from, to - 1, 0) != 0) {
            for (unsigned fd = from; fd < std::min(to, limit); ++fd) {
                ::close(static_cast<int>(fd));
            }
        }
        from = to == ~0U ? to : to + 1;
    }
}

// The command line and environment of the program started again, built
// before the fork: the child of a threaded process may only make
// async-signal-safe calls until it executes.
struct Launch {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;

    explicit Launch(const ExecutorJob& job) {
        strings = g_arguments;
        strings.insert(strings.begin(), program_file());
        const std::size_t arguments = strings.size();
        const std::string prefix = std::string(kExecutorVariable) + "=";
        const std::string folder = std::string(kTestFolderVariable) + "=";
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable(*entry);
            if (!variable.starts_with(prefix) &&
                (job.test_folder.empty() || !variable.starts_with(folder))) {
                strings.emplace_back(*entry);
            }
        }
        if (!job.test_folder.empty()) {
            strings.push_back(folder + job.test_folder);
        }
        strings.push_back(
            prefix + encode_marker({.fds = job.channel->descriptors(),
                                    .threads = job.settings.threads,
                                    .seed = job.shuffle_seed,
                                    .board = job.board != nullptr ? job.board->descriptor() : -1,
                                    .claimer = job.claimer}));
        for (std::size_t i = 0; i < strings.size(); ++i) {
            (i < arguments ? argv : envp).push_back(strings[i].data());
        }
        argv.push_back(nullptr);
        envp.push_back(nullptr);
    }
};

// Where the pool's workers say what their tests do: straight into their
// slots, so the reporter learns of a start before the test runs and of a
// result even when the process dies right after.
//
// An executor that claims its suites as it goes chooses its worker's next
// test here: the rest of the suite it has, else the first of the next it
// claims.
class SlotWatch final : public TestWatch {
public:
    SlotWatch(Channel& channel, SuiteBoard* board, std::uint32_t claimer)
        : channel_(channel), board_(board), claimer_(claimer) {}

    void started(std::size_t index) override {
        set_thread_test_slot(index);
        channel_.test_started(index);
    }
    void finished(std::size_t index, const TestResult& result) override {
        channel_.test_finished(index, result);
        set_thread_test_slot(std::nullopt);
    }
    [[nodiscard]] bool stop_requested() const override { return channel_.stop_requested(); }
    [[nodiscard]] std::optional<std::size_t> next_test() override {
        if (board_ == nullptr) {
            return std::nullopt;
        }
        while (next_ == end_) {
            const std::optional<std::size_t> claimed = board_->claim(claimer_);
            if (!claimed) {
                return SIZE_MAX;
            }
            if (const std::optional<SuiteSpan> suite = board_->tests_of(*claimed)) {
                next_ = suite->begin;
                end_ = suite->end;
            }
        }
        return next_++;
    }

private:
    Channel& channel_;
    SuiteBoard* const board_;
    const std::uint32_t claimer_;
    // The claimed suite's tests not yet begun.
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

// The pool's main thread in the executor reports nothing: the workers have
// written every event. It only hears whether to stop starting tests.
class QuietObserver final : public RunObserver {
public:
    explicit QuietObserver(Channel& channel) : channel_(channel) {}

    void test_started(const PlannedTest& /*test*/) override {}
    void test_running_long(const PlannedTest& /*test*/) override {}
    void test_finished(const PlannedTest& /*test*/, TestResult /*result*/) override {}
    void flush() override {}
    [[nodiscard]] bool stop_requested() override { return channel_.stop_requested(); }
    void failed_outside_tests(const std::string& failure) override {
        channel_.stray_failure(failure);
    }

private:
    Channel& channel_;
};

Channel* g_channel = nullptr;

void last_words(std::size_t slot, std::string_view failure) {
    if (g_channel != nullptr) {
        g_channel->last_words(slot, failure);
    }
}

// The executor's last step, run by exit once the main thread's thread-local
// objects have ended: where that thread ran the tests, checks those objects
// fail as they end are told too, before the channel says all is told.
void complete_executor() {
    if (g_channel == nullptr) {
        return;
    }
    for (const std::string& failure : take_failures_outside_tests()) {
        g_channel->stray_failure(failure);
    }
    std::cout.flush();
    std::fflush(nullptr);
    g_channel->completed();
}

[[noreturn]] void run_executor(const ExecutorJob& job) {
    Channel& channel = *job.channel;
    g_channel = &channel;
    // Most jobs are a stretch of the plan: those run from the plan itself,
    // where this process touches no new memory per test.
    const auto stretch = [&] {
        for (std::size_t slot = 0; slot < job.tests.size(); ++slot) {
            if (job.tests[slot] != job.tests.front() + slot) {
                return false;
            }
        }
        return true;
    };
    std::vector<PlannedTest> copied;
    std::span<const PlannedTest> tests;
    if (job.board != nullptr) {
        // A claimer's worker goes through the whole plan, as the suites it
        // claims say.
        tests = job.plan;
    } else if (!job.tests.empty() && stretch()) {
        tests = job.plan.subspan(job.tests.front(), job.tests.size());
    } else {
        copied.reserve(job.tests.size());
        for (const std::size_t index : job.tests) {
            copied.push_back(job.plan[index]);
        }
        tests = copied;
    }
    SlotWatch watch(channel, job.board, job.claimer);
    QuietObserver observer(channel);
    RunSettings settings = job.settings;
    settings.watch = &watch;
    settings.hand_off_each_start = false;
    // A front-end suite that runs one test at a time runs on one worker
    // even while its test waits: its tests share the process's state.
    if (job.board != nullptr || (settings.group_by_suite && settings.threads == 1)) {
        settings.threads = 1;
        settings.exact_threads = true;
    }
    // The reporter holds the clock: its notices and time limits go on
    // whatever this process is doing.
    settings.long_running_notice = std::chrono::hours(24 * 365 * 100);
    channel.set_wait_until_reported(!settings.capture && settings.threads == 1);
    install_executor_guards(&last_words);
    {
        const CaptureScope capture(settings.spare_standard_output);
        // Each suite's set-up and tear-down, around its tests that run here.
        const SuiteRun suites(tests);
        run_tests(tests, settings, observer);
    }
    // Registered last, so the first of exit's handlers; at once where no
    // more can be registered.
    if (std::atexit(complete_executor) != 0) {
        complete_executor();
    }
    exit_process(0);
}

}  // namespace

void remember_process_start(int argc, char** argv) {
    g_inherited = open_descriptors();
    g_arguments.assign(argv + std::min(argc, 1), argv + std::max(argc, 0));
    g_other_threads = thread_count() > 1;
}

std::string run_started_executor(std::string_view marker, std::span<const PlannedTest> plan,
                                 RunSettings settings) {
    const std::string not_ours =
        std::string(kExecutorVariable) + " is set, but this is not a test's process";
    const auto parsed = decode_marker(marker);
    if (!parsed) {
        return not_ours;
    }
    auto channel = Channel::attach(parsed->fds);
    if (!channel) {
        return not_ours;
    }
    ExecutorJob job{.plan = plan,
                    .tests = {},
                    .settings = std::move(settings),
                    .channel = channel->get(),
                    .shuffle_seed = parsed->seed,
                    .test_folder = {},
                    .board = nullptr,
                    .claimer = parsed->claimer};
    std::unique_ptr<SuiteBoard> board;
    if (parsed->board >= 0) {
        auto attached = SuiteBoard::attach(parsed->board, plan.size());
        if (!attached || (*channel)->size() != plan.size()) {
            return not_ours;
        }
        board = std::move(*attached);
        job.board = board.get();
        ::fcntl(parsed->board, F_SETFD, FD_CLOEXEC);
    }
    std::vector<std::size_t> tests;
    for (std::size_t slot = 0; job.board == nullptr && slot < (*channel)->size(); ++slot) {
        const std::size_t index = (*channel)->plan_index(slot);
        if (index >= plan.size()) {
            return not_ours;
        }
        tests.push_back(index);
    }
    job.tests = tests;
    // What the tests start is not a reporter's executor.
    ::unsetenv(std::string(kExecutorVariable).c_str());
    // This process started as the program does, which ignores SIGPIPE for
    // its reports; its tests get what the program had.
    restore_program_signals();
    for (const int fd : {parsed->fds.shared, parsed->fds.heap, parsed->fds.wake}) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    job.settings.threads = parsed->threads;
    job.settings.chunks = job.channel;
    job.channel->set_wait_until_reported(!job.settings.capture && job.settings.threads == 1);
    run_executor(job);
}

std::expected<pid_t, int> start_executor(const ExecutorJob& job) {
    const std::vector<unsigned> kept = kept_descriptors(job);
    const auto limit = static_cast<unsigned>(std::max(::sysconf(_SC_OPEN_MAX), 1024L));
    const std::optional<Launch> launch =
        g_other_threads ? std::optional<Launch>(std::in_place, job) : std::nullopt;
    const ChannelDescriptors own = job.channel->descriptors();
    const int board = job.board != nullptr ? job.board->descriptor() : -1;
    // What the reporter holds in its buffers is its own; the copies in the
    // child must not come out a second time.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t reporter = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return std::unexpected(errno);
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != reporter) {
            end_process_now(kCannotStartExitStatus);
        }
        ::setpgid(0, 0);
        close_all_but(kept, limit);
        stop_watching_descendants();
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        restore_program_signals();
        if (launch) {
            for (const int fd : {own.shared, own.heap, own.wake, board}) {
                ::fcntl(fd, F_SETFD, 0);
            }
            ::execve(launch->argv[0], launch->argv.data(), launch->envp.data());
            end_process_now(kCannotStartExitStatus);
        }
        // A fork of a process without other threads: nothing else reads
        // the environment while it changes.
        if (!job.test_folder.empty()) {
            ::setenv(kTestFolderVariable, job.test_folder.c_str(), 1);
        }
        run_executor(job);
    }
    // Also here, so the group exists whichever of the two runs first.
    ::setpgid(pid, pid);
    return pid;
}

}  // namespace harness::detail

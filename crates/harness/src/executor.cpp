#include "executor.hpp"

#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "capture.hpp"
#include "guard.hpp"

namespace harness::detail {
namespace {

std::vector<int> g_inherited;

// Every descriptor open in this process.
std::vector<int> open_descriptors() {
    std::vector<int> fds;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return fds;
    }
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd != own) {
            fds.push_back(static_cast<int>(fd));
        }
    }
    ::closedir(folder);
    return fds;
}

// The descriptors the reporter opened since the run began: its report, its
// log and report files, other executors' channels.
std::vector<int> reporter_descriptors(const Channel& channel) {
    std::vector<int> fds = open_descriptors();
    std::erase_if(fds, [&](int fd) {
        return fd == channel.wake_fd() || std::ranges::find(g_inherited, fd) != g_inherited.end();
    });
    return fds;
}

// Where the pool's workers say what their tests do: straight into their
// slots, so the reporter learns of a start before the test runs and of a
// result even when the process dies right after.
class SlotWatch final : public TestWatch {
public:
    explicit SlotWatch(Channel& channel) : channel_(channel) {}

    void started(std::size_t index) override {
        set_thread_test_slot(index);
        channel_.test_started(index);
    }
    void finished(std::size_t index, const TestResult& result) override {
        channel_.test_finished(index, result);
        set_thread_test_slot(std::nullopt);
    }

private:
    Channel& channel_;
};

// The pool's main thread in the executor reports nothing: the workers have
// written every event. It only hears whether to stop starting tests.
class QuietObserver final : public RunObserver {
public:
    explicit QuietObserver(const Channel& channel) : channel_(channel) {}

    void test_started(const PlannedTest& /*test*/) override {}
    void test_running_long(const PlannedTest& /*test*/) override {}
    void test_finished(const PlannedTest& /*test*/, TestResult /*result*/) override {}
    void flush() override {}
    [[nodiscard]] bool stop_requested() override { return channel_.stop_requested(); }

private:
    const Channel& channel_;
};

Channel* g_channel = nullptr;

void last_words(std::size_t slot, std::string_view failure) {
    if (g_channel != nullptr) {
        g_channel->last_words(slot, failure);
    }
}

[[noreturn]] void run_executor(const ExecutorJob& job) {
    Channel& channel = *job.channel;
    g_channel = &channel;
    std::vector<PlannedTest> tests;
    tests.reserve(job.tests.size());
    for (const std::size_t index : job.tests) {
        tests.push_back(job.plan[index]);
    }
    SlotWatch watch(channel);
    QuietObserver observer(channel);
    RunSettings settings = job.settings;
    settings.watch = &watch;
    settings.hand_off_each_start = false;
    // The reporter holds the clock: its notices and time limits go on
    // whatever this process is doing.
    settings.long_running_notice = std::chrono::hours(24 * 365 * 100);
    channel.set_wait_until_reported(!settings.capture && settings.threads == 1);
    install_executor_guards(&last_words);
    {
        const CaptureScope capture;
        run_tests(tests, settings, observer);
    }
    std::cout.flush();
    std::fflush(nullptr);
    channel.completed();
    std::exit(0);
}

}  // namespace

void remember_inherited_descriptors() {
    g_inherited = open_descriptors();
}

std::expected<pid_t, int> start_executor(const ExecutorJob& job) {
    const std::vector<int> close = reporter_descriptors(*job.channel);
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
            ::_exit(127);
        }
        ::setpgid(0, 0);
        for (const int fd : close) {
            ::close(fd);
        }
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        run_executor(job);
    }
    // Also here, so the group exists whichever of the two runs first.
    ::setpgid(pid, pid);
    return pid;
}

}  // namespace harness::detail

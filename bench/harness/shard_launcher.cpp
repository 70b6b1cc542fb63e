// Runs a GoogleTest program split into shards, each a process of its own,
// all at once, as a CI job splits a suite over its processors, and waits for
// them all:
//
//   shard_launcher SHARDS PROGRAM [ARGUMENTS...]
//
// SHARDS is a count, or "nproc" for the processors this process may run on.
// Each shard gets GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX in its
// environment. Ends with 0 when every shard did, else 1.

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: shard_launcher SHARDS PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    long shards = 0;
    if (std::strcmp(argv[1], "nproc") == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        shards = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    } else {
        shards = std::strtol(argv[1], nullptr, 10);
    }
    if (shards < 1) {
        std::fputs("shard_launcher: SHARDS must be a positive count or nproc\n", stderr);
        return 2;
    }
    std::vector<pid_t> started;
    for (long index = 0; index < shards; ++index) {
        std::vector<std::string> settings = {"GTEST_TOTAL_SHARDS=" + std::to_string(shards),
                                             "GTEST_SHARD_INDEX=" + std::to_string(index)};
        std::vector<char*> envp;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "GTEST_TOTAL_SHARDS=", 19) != 0 &&
                std::strncmp(*entry, "GTEST_SHARD_INDEX=", 18) != 0) {
                envp.push_back(*entry);
            }
        }
        for (std::string& setting : settings) {
            envp.push_back(setting.data());
        }
        envp.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, envp.data()) != 0) {
            std::perror("shard_launcher: posix_spawnp");
            return 1;
        }
        started.push_back(pid);
    }
    int failed = 0;
    for (const pid_t pid : started) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failed = 1;
        }
    }
    return failed;
}

// The start-up floor of a run whose reporter never runs a test: a program
// that forks once, whose child starts one thread and ends, while the parent
// waits for it.

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

int main() {
    const pid_t child = ::fork();
    if (child == 0) {
        std::thread([] {}).join();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status == 0 ? 0 : 1;
}

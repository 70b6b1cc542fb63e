#pragma once

// Processes a run's tests start must not outlive it: a child a test forked,
// a daemon that left its process group, or a grandchild holding the output
// pipe open. The runner adopts every orphan among its descendants and, when
// the run ends or is interrupted (SIGINT, SIGTERM), ends every process that
// descends from it and was not already its child when the run began.

#include <sys/types.h>

#include <span>

namespace harness::detail {

// A descriptor that becomes readable when child `pid` ends, or -1 where the
// kernel (or a program the run is under) has none; the caller closes it.
[[nodiscard]] int open_pidfd(pid_t pid);

// Called once as the run starts: remembers the children this process has
// already (they are the program's, not the run's), makes it the reaper of
// every orphan below it, and ends the run's processes on SIGINT and SIGTERM
// before dying by the signal (where those signals are not ignored).
void watch_descendants();

// Reaps every orphan the run's process adopted that has ended, so ended
// orphans do not pile up under a process limit while the run goes on, and
// says whether adopted orphans still run. Only children of the process's
// main thread are looked at, where the kernel puts adopted orphans, and of
// those not `waited_for` (the executors, which the caller reaps itself).
// Without watch_descendants, does nothing and returns false.
[[nodiscard]] bool reap_adopted_orphans(std::span<const pid_t> waited_for);

// Puts back what watch_descendants changed: the process reaps no orphans but
// its own children, and SIGINT and SIGTERM end it by their default action
// again. Call once the run's processes have ended (end_descendants).
void unwatch_descendants();

// In a child of the watching process (an executor): it is not the run's
// reaper, so it leaves orphans and descendants alone.
void stop_watching_descendants();

// Ends and reaps every process the run started, if any. Waits for each one
// it kills; a process that cannot die (stuck in the kernel) keeps it waiting.
void end_descendants();

}  // namespace harness::detail

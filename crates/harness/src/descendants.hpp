#pragma once

// Processes a run's tests start must not outlive it: a child a test forked,
// a daemon that left its process group, or a grandchild holding the output
// pipe open. The runner adopts every orphan among its descendants and, when
// the run ends or is interrupted (SIGINT, SIGTERM), ends every process that
// descends from it and was not already its child when the run began.

namespace harness::detail {

// Called once as the run starts: remembers the children this process has
// already (they are the program's, not the run's), makes it the reaper of
// every orphan below it, and ends the run's processes on SIGINT and SIGTERM
// before dying by the signal (where those signals are not ignored).
void watch_descendants();

// Reaps every orphan the run's process adopted that has ended, so ended
// orphans do not pile up under a process limit while the run goes on, and
// says whether adopted orphans still run. Only children of the process's
// main thread are looked at: an orphan is adopted by the main thread, while
// a process the run starts and waits for is a child of the worker thread
// that started it, and a test's own child one of the thread the test runs
// on. Without watch_descendants, does nothing and returns false.
// REQUIRES: the main thread starts no child that another waits for.
[[nodiscard]] bool reap_adopted_orphans();

// Ends and reaps every process the run started, if any. Waits for each one
// it kills; a process that cannot die (stuck in the kernel) keeps it waiting.
void end_descendants();

}  // namespace harness::detail

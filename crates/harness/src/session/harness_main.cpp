// The `main` of the service::harness_main library: every registered test,
// run as the command line asks, with the harness's exit status.

#include <harness/harness.hpp>

int main(int argc, char** argv) {
    return harness::test_main(argc, argv);
}

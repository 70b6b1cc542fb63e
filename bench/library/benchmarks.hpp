#pragma once

// The benchmark groups of service_benchmarks, registered by main in this
// order.

namespace bench {

void register_merge_benchmarks();
void register_repository_benchmarks();
void register_api_error_benchmarks();

}  // namespace bench

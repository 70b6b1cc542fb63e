#pragma once

// The benchmark groups of store_benchmarks, registered by its main.

namespace bench {

void register_sqlite_store_benchmarks();
void register_postgres_store_benchmarks();
void register_store_scale_benchmarks();

}  // namespace bench

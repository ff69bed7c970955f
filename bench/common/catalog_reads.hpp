// The loop of the catalog benchmarks of both server engines: one catalog read
// per iteration, over a connection made directly or through a DelayRelay.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cells/catalog.hpp"
#include "common/delay_relay.hpp"
#include "records/records.hpp"

namespace bench_common {

// One `Database(tables)` per size, made on first use and dropped at exit, ahead
// of the exit handlers the client libraries set up while it was being made
// (dropping a database connects again, which needs them).
template <class Database>
Database& database_of(int tables) {
  static std::map<int, std::unique_ptr<Database>> made;
  auto& d = made[tables];
  if (!d) {
    d = std::make_unique<Database>(tables);
    std::atexit([] { made.clear(); });
  }
  return *d;
}

// `open(config)` gives an Expected connection and `read(connection)` an
// Expected catalog, which must hold `relations` tables and views in all. With
// a `relay_delay` the connection goes through a DelayRelay holding data that
// long each way (none at 0), otherwise straight to the server.
template <class Open, class Read>
void catalog_reads(benchmark::State& state, cobble::ConnectionConfig config, size_t relations,
                   std::optional<std::chrono::microseconds> relay_delay, Open open, Read read) {
  std::optional<DelayRelay> relay;
  if (relay_delay) {
    relay.emplace(config.host, config.port, *relay_delay);
    if (!relay->ok()) return state.SkipWithError(relay->error().c_str());
    config.host = "127.0.0.1";
    config.port = relay->port();
  }
  auto c = open(config);
  if (!c) return state.SkipWithError(c.error().c_str());
  for (auto _ : state) {
    auto catalog = read(*c);
    if (!catalog) return state.SkipWithError(catalog.error().c_str());
    size_t n = 0;
    for (const cobble::SchemaInfo& s : *catalog) n += s.tables.size();
    if (n != relations) return state.SkipWithError("the catalog does not hold every relation");
    benchmark::DoNotOptimize(catalog->data());
  }
  state.counters["tables"] = double(relations);
}

}  // namespace bench_common

// The search index on a large database: 2 000 tables of 20 columns (42 000
// search entries), as a built catalog and, when the test server is there
// (COBBLE_TEST_PG_*), as a real PostgreSQL schema read by the engine.
//
//  - EditorKeystroke_*: one keystroke in the SQL editor, on the window
//    thread, frame included (input, document sync with the index refresh
//    that the keystroke's change of the document causes, layout, the scene
//    and its rasterisation at 1280 × 800). The same keystroke with no
//    catalog is the baseline: the difference is what the index costs.
//    EditorKeystroke2000Lines_*: the same in the middle of an editor text
//    of 2 000 lines.
//  - PaletteKeystroke_*: one keystroke in the command palette while
//    typing "albums" and erasing it again, frame included; again beside the
//    same keystrokes with no catalog.
//  - PaletteKeystrokeTables/N: the same palette keystrokes with a catalog of
//    N tables of 20 columns (N × 21 search entries).
//  - CatalogArrival/W/N, CatalogReplaced/W/N: the longest frame (input,
//    sync, layout, scene and rasterisation), from a connect (arrival) or a
//    CREATE TABLE (the catalog read again and replaced) until a search finds
//    the catalog's last table, with N tables of 20 columns in a SQLite file,
//    in the demo workspace (W = 0) or the document-backed one (W = 1);
//    frames paced at 16 ms as a display would.
//  - Where a keystroke's time goes: the signature written out whole, a
//    frame that changes nothing, the rebuild after a document change (the
//    catalog's block and items reused), the rebuild after a catalog change
//    (everything built and indexed), the palette's search alone (the 50
//    hits it asks of each provider, and the provider's own first page of
//    256; PaletteQueryAt/N/k: query k alone at N tables), and publishing
//    all entries as one new list, as a catalog that reuses nothing would.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/db_action.hpp"
#include "app/cobble_app.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "common/catalog_file.hpp"
#include "doc/editor_text.hpp"
#include "docstore/document.hpp"
#include "engine_pg/pg_connection.hpp"
#include "engine_pg/pg_run.hpp"
#include "main/launch.hpp"
#include "search_index/search_index.hpp"
#include "search_index/search_provider.hpp"
#include "support/server_env.hpp"

namespace cobble {
namespace {

constexpr int kTables = 2000;
constexpr int kColumns = 20;

const char* const kWords[] = {"albums",    "tracks",    "artists",   "invoices",  "customers",
                              "employees", "genres",    "playlists", "media",     "orders",
                              "payments",  "shipments", "products",  "suppliers", "reviews"};
const char* const kColumnNames[] = {
    "id",          "name",   "created_at", "updated_at", "total",     "unit_price",  "quantity",
    "description", "status", "owner_id",   "parent_id",  "email",     "country",     "city",
    "postal_code", "phone",  "rating",     "notes",      "is_active", "external_ref"};
const char* const kTypes[] = {"integer",       "text",    "timestamp with time zone",
                              "numeric(12,2)", "boolean", "character varying(64)",
                              "bigint",        "uuid"};

std::string table_name(int t) {
  return std::string(kWords[t % 15]) + "_" + std::to_string(t);
}

// A built catalog of `tables` tables of 20 columns in 4 schemas.
Catalog built_catalog_of(int tables) {
  Catalog catalog;
  for (int s = 0; s < 4; ++s) catalog.push_back(SchemaInfo{"schema_" + std::to_string(s), {}});
  for (int t = 0; t < tables; ++t) {
    TableInfo table;
    table.name = table_name(t);
    for (int c = 0; c < kColumns; ++c) {
      ColumnInfo col;
      col.name = kColumnNames[c];
      col.data_type = kTypes[(t + c) % 8];
      table.columns.push_back(std::move(col));
    }
    catalog[t % 4].tables.push_back(std::move(table));
  }
  return catalog;
}

Catalog built_catalog() {
  return built_catalog_of(kTables);
}

// The catalog of a Session, to change in place.
template <class S>
Catalog& editable_catalog(S& session) {
  if constexpr (requires { session.catalog.edit(); }) {
    return session.catalog.edit();
  } else {
    return session.catalog;
  }
}

// Every entry of a block of the index, written out.
template <class B>
std::vector<brem_ui::SearchEntry> entries_of(const B& block) {
  if constexpr (requires { block.all_entries(); }) {
    return block.all_entries();
  } else {
    return block.entries;
  }
}

// A connected workspace over `catalog`; its worker holds no live connection.
Session connected_session(Catalog catalog) {
  Session s = Session::create();
  ConnectionConfig c = ConnectionConfig::create("warehouse", EngineKind::Postgres);
  c.database = "warehouse";
  c.connected = true;
  s.connections.push_back(std::move(c));
  s.active = 0;
  s.connected = true;
  s.catalog = std::move(catalog);
  return s;
}

// The window over `session`, headless at 1280 × 800, settled.
std::unique_ptr<brem_ui::headless::Driver> window(std::shared_ptr<Session> session) {
  brem_ui::launch::LaunchRecord record = launch_record();
  record.initial_view = [session](const brem_ui::launch::LaunchArgs&) {
    return std::make_unique<CobbleApp>(std::move(*session), true);
  };
  brem_ui::headless::Options options;
  options.window = brem_ui::Size{1280, 800};
  auto driver = std::make_unique<brem_ui::headless::Driver>(std::move(record), options);
  driver->settle();
  return driver;
}

// ---- The real schema ----

std::optional<ConnectionConfig> server() {
  return test_support::server_config(EngineKind::Postgres, "bench");
}

// 2 000 tables of 20 columns in a schema of this run's own, read back by
// connecting a Session to the server.
struct ServerSchema {
  std::optional<PgConnection> admin;
  std::string schema;
  std::string error;
  std::optional<Catalog> catalog;

  ServerSchema() {
    auto config = server();
    if (!config) {
      error = "COBBLE_TEST_PG_HOST is unset: start scripts/test-servers and source its env";
      return;
    }
    auto c = connect_postgres(*config);
    if (!c) {
      error = "cannot connect: " + c.error();
      return;
    }
    admin = std::move(*c);
    schema = "bench_search_" + brem::Uuid::new_v4().to_string().substr(0, 8);
    std::string columns;
    for (int i = 0; i < kColumns; ++i)
      columns += std::string(i ? ", " : "") + kColumnNames[i] + " " + kTypes[i % 8];
    std::string script = "DO $$ BEGIN EXECUTE 'CREATE SCHEMA " + schema + "'; FOR t IN 0.." +
                         std::to_string(kTables - 1) + " LOOP EXECUTE format('CREATE TABLE " +
                         schema + ".%I (" + columns + ")', (ARRAY['";
    for (int w = 0; w < 15; ++w) script += std::string(w ? "','" : "") + kWords[w];
    script += "'])[t % 15 + 1] || '_' || t); END LOOP; END $$";
    if (auto made = pg_run(*admin, script); !made) {
      error = "cannot create the schema: " + made.error();
      return;
    }
    Session s = Session::create();
    s.connections.push_back(*config);
    s.active = 0;
    s.connect_active();
    s.wait_replies();
    if (!s.connected) {
      error = "the Session did not connect: " + s.status.text;
      return;
    }
    size_t ours = 0;
    for (const SchemaInfo& si : s.catalog)
      if (si.name == schema) ours = si.tables.size();
    if (ours != static_cast<size_t>(kTables)) {
      error = "the catalog holds " + std::to_string(ours) + " tables of the schema";
      return;
    }
    catalog = std::move(s.catalog);
  }
  ~ServerSchema() {
    if (admin && !schema.empty())
      (void)pg_run(*admin, "DROP SCHEMA IF EXISTS " + schema + " CASCADE");
  }
};

ServerSchema& server_schema() {
  static ServerSchema s;
  return s;
}

std::optional<Catalog> catalog_for(benchmark::State& state, int which) {
  switch (which) {
    case 0:
      return Catalog{};
    case 1:
      return built_catalog();
    default: {
      ServerSchema& s = server_schema();
      if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return std::nullopt;
      }
      return *s.catalog;
    }
  }
}

const char* const kLabels[] = {"no catalog", "2000 x 20 built", "2000 x 20 PostgreSQL"};

size_t entry_count(brem_ui::headless::Driver& d) {
  auto catalog = static_cast<CobbleApp&>(d.root()).search_registry->catalog();
  return catalog ? catalog->stats().entries : 0;
}

uint64_t publications(brem_ui::headless::Driver& d) {
  auto catalog = static_cast<CobbleApp&>(d.root()).search_registry->catalog();
  return catalog ? catalog->stats().revision : 0;
}

// ---- Keystrokes ----

// `n` lines of about 70 bytes of SQL.
std::string editor_text(int n) {
  const char* const lines[] = {
      "SELECT c.first_name || ' ' || c.last_name AS customer, COUNT(*) AS n",
      "  FROM customers c LEFT JOIN invoices i ON i.customer_id = c.customer_id",
      "  WHERE i.total > 0.5 AND c.country = 'Norway' -- paid ones",
      "  GROUP BY c.customer_id ORDER BY \"spent\" DESC LIMIT 20;",
  };
  std::string out;
  for (int i = 0; i < n; ++i) out.append(lines[i % 4]).push_back('\n');
  return out;
}

// `lines` of text in the editor (none: the demo's default query), with the
// caret in its middle.
void EditorKeystroke(benchmark::State& state, int which, int lines) {
  auto catalog = catalog_for(state, which);
  if (!catalog) return;
  auto d = window(std::make_shared<Session>(connected_session(std::move(*catalog))));
  auto& app = static_cast<CobbleApp&>(d->root());
  if (lines > 0) {
    write_editor_sql(d->document(), editor_text(lines));
    d->settle();
    const size_t middle = app.editor.code.text().size() / 2;
    app.editor.code.set_selection(middle, middle);
  }
  const size_t length = read_editor_sql(d->document()).size();
  bool add = true;
  for (auto _ : state) {
    // Typing and erasing one letter keeps the text's length steady.
    if (add) {
      d->type("x");
    } else {
      d->key(brem_ui::NamedKey::Backspace);
    }
    add = !add;
    d->frame();
    benchmark::DoNotOptimize(d->render());
  }
  // Each keystroke must have reached the document.
  const size_t typed = read_editor_sql(d->document()).size();
  if (typed != length + (add ? 0 : 1)) state.SkipWithError("the keystrokes missed the editor");
  state.counters["entries"] = static_cast<double>(entry_count(*d));
  state.counters["bytes"] = static_cast<double>(typed);
  state.SetLabel(kLabels[which]);
}

// Typing "albums" in the palette and erasing it, frame by frame.
void type_in_palette(benchmark::State& state, brem_ui::headless::Driver& d) {
  brem_ui::Modifiers ctrl;
  ctrl.control = true;
  d.key_char("k", ctrl);
  d.frame();
  const std::string word = "albums";
  size_t step = 0;
  for (auto _ : state) {
    // "a", "al", … "albums", then erased letter by letter down to "".
    if (step < word.size()) {
      d.type(word.substr(step, 1));
    } else {
      d.key(brem_ui::NamedKey::Backspace);
    }
    step = (step + 1) % (2 * word.size());
    d.frame();
    benchmark::DoNotOptimize(d.render());
  }
}

void PaletteKeystroke(benchmark::State& state, int which) {
  auto catalog = catalog_for(state, which);
  if (!catalog) return;
  auto d = window(std::make_shared<Session>(connected_session(std::move(*catalog))));
  const uint64_t before = publications(*d);
  type_in_palette(state, *d);
  state.counters["entries"] = static_cast<double>(entry_count(*d));
  // What is left of the keystroke beyond the search: none should publish.
  state.counters["publications"] = benchmark::Counter(
      static_cast<double>(publications(*d) - before), benchmark::Counter::kAvgIterations);
  state.SetLabel(kLabels[which]);
}

void PaletteKeystrokeTables(benchmark::State& state) {
  auto d = window(std::make_shared<Session>(
      connected_session(built_catalog_of(static_cast<int>(state.range(0))))));
  type_in_palette(state, *d);
  state.counters["entries"] = static_cast<double>(entry_count(*d));
}

// ---- A large catalog's arrival ----

using Clock = std::chrono::steady_clock;

// Frames, paced at 16 ms, from `start` until a search finds the relation
// `table` (after one that did not, when `gone_first`: a reconnect forgets
// the catalog before it arrives again): the longest one, in seconds; none
// after two minutes.
template <class Start>
std::optional<double> longest_frame_until_found(brem_ui::headless::Driver& d,
                                                const std::string& table, bool gone_first,
                                                Start start) {
  auto& app = static_cast<CobbleApp&>(d.root());
  auto provider = app.search_providers().at(0);
  start(app);
  double longest = 0;
  bool gone = !gone_first;
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  for (;;) {
    const auto t0 = Clock::now();
    d.frame();
    benchmark::DoNotOptimize(d.render());
    const auto t1 = Clock::now();
    longest = std::max(longest, std::chrono::duration<double>(t1 - t0).count());
    auto hits = provider->query_page(table, 1);
    const bool found = !hits.empty() && hits[0].result.title == table;
    if (found && gone) return longest;
    gone = gone || !found;
    if (t1 > deadline) return std::nullopt;
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(16));
  }
}

// The window over a copy of the catalog file of `tables` tables, its
// connection listed (in the document for the document-backed workspace) and
// connected, the index of it published.
struct BigWindow {
  std::string path;
  std::unique_ptr<brem_ui::headless::Driver> d;
  std::string error;

  BigWindow(int tables, bool document_backed) {
    const std::string made = bench_common::catalog_file(tables);
    if (made.empty()) {
      error = "cannot make the catalog file";
      return;
    }
    path = made + ".run" + std::to_string(getpid());
    std::filesystem::copy_file(made, path, std::filesystem::copy_options::overwrite_existing);
    ConnectionConfig c = ConnectionConfig::create("big", EngineKind::Sqlite);
    c.file_path = path;
    auto session = std::make_shared<Session>(Session::create());
    if (!document_backed) {
      session->connections.push_back(c);
      session->active = 0;
    }
    brem_ui::launch::LaunchRecord record = launch_record();
    record.initial_view = [session, document_backed](const brem_ui::launch::LaunchArgs&) {
      return std::make_unique<CobbleApp>(std::move(*session), !document_backed);
    };
    brem_ui::headless::Options options;
    options.window = brem_ui::Size{1280, 800};
    d = std::make_unique<brem_ui::headless::Driver>(std::move(record), options);
    if (document_backed) {
      if (!DbAction::add_connection(c).apply(d->document())) error = "cannot list the connection";
      d->document().commit();
    }
    d->settle();
    auto found = longest_frame_until_found(*d, bench_common::catalog_file_table(tables - 1), false,
                                           [](CobbleApp& app) { app.session.connect_active(); });
    if (!found) error = "the catalog was never found";
  }
  ~BigWindow() {
    d.reset();
    if (!path.empty()) std::filesystem::remove(path);
  }
};

void CatalogArrival(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(1));
  BigWindow w(tables, state.range(0) == 1);
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  for (auto _ : state) {
    auto longest =
        longest_frame_until_found(*w.d, bench_common::catalog_file_table(tables - 1), true,
                                  [](CobbleApp& app) { app.session.connect_active(); });
    if (!longest) return state.SkipWithError("the catalog was never found");
    state.SetIterationTime(*longest);
  }
  state.counters["entries"] = static_cast<double>(entry_count(*w.d));
}

void CatalogReplaced(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(1));
  BigWindow w(tables, state.range(0) == 1);
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  int made = 0;
  for (auto _ : state) {
    const std::string table = "zz_added_" + std::to_string(made++);
    auto longest = longest_frame_until_found(*w.d, table, false, [&](CobbleApp& app) {
      app.session.run_query("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, name TEXT)");
    });
    if (!longest) return state.SkipWithError("the new table was never found");
    state.SetIterationTime(*longest);
  }
  state.counters["entries"] = static_cast<double>(entry_count(*w.d));
}

// ---- Where the time goes ----

struct Parts {
  Session session = connected_session(built_catalog());
  docstore::Document doc;
  std::vector<SavedQuery> saved;
};

void Signature(benchmark::State& state) {
  Parts p;
  for (auto _ : state) benchmark::DoNotOptimize(index_signature(p.session, p.doc, false));
}

// Every frame: the signature made and compared, nothing else to do.
void RefreshUnchanged(benchmark::State& state) {
  Parts p;
  auto registry = SearchRegistry::create();
  (void)refresh_search_index(registry, p.session, p.doc, false);
  for (auto _ : state)
    if (refresh_search_index(registry, p.session, p.doc, false)) state.SkipWithError("refused");
}

void RebuildAfterDocumentChange(benchmark::State& state) {
  Parts p;
  auto registry = SearchRegistry::create();
  (void)refresh_search_index(registry, p.session, p.doc, false);
  uint64_t n = 0;
  for (auto _ : state) {
    // A new history entry stands for any change outside the catalog.
    p.session.history = {{"SELECT 1", "1 rows", p.session.connections[0].id, ++n}};
    if (refresh_search_index(registry, p.session, p.doc, false)) state.SkipWithError("refused");
  }
}

void RebuildAfterCatalogChange(benchmark::State& state) {
  Parts p;
  auto registry = SearchRegistry::create();
  (void)refresh_search_index(registry, p.session, p.doc, false);
  bool flip = false;
  for (auto _ : state) {
    editable_catalog(p.session)[0].tables[0].columns[0].data_type =
        (flip = !flip) ? "text" : "integer";
    ++p.session.catalog_revision;
    if (refresh_search_index(registry, p.session, p.doc, false)) state.SkipWithError("refused");
  }
}

// The palette's search alone, for each query it asks while "albums" is
// typed and erased: the 50 hits it asks of each provider (`count`), or the
// provider's own first page of up to 256 (count 0).
void Search(benchmark::State& state, size_t count) {
  Parts p;
  auto registry = SearchRegistry::create();
  (void)refresh_search_index(registry, p.session, p.doc, false);
  DatabaseSearchProvider provider(registry);
  const std::vector<std::string> queries = {"a",     "al",   "alb", "albu", "album", "albums",
                                            "album", "albu", "alb", "al",   "a",     ""};
  size_t i = 0;
  for (auto _ : state) {
    const std::string& query = queries[i++ % 12];
    benchmark::DoNotOptimize(count ? provider.query_page(query, count)
                                   : provider.first_page(query));
  }
}

// The palette's search alone at `tables` tables, for one query of those
// typed while "albums" is typed and erased (range 1 indexes them).
void PaletteQueryAt(benchmark::State& state) {
  Session session = connected_session(built_catalog_of(static_cast<int>(state.range(0))));
  docstore::Document doc;
  auto registry = SearchRegistry::create();
  (void)refresh_search_index(registry, session, doc, false);
  DatabaseSearchProvider provider(registry);
  const char* const queries[] = {"", "a", "al", "alb", "albu", "album", "albums"};
  const std::string query = queries[state.range(1)];
  for (auto _ : state) benchmark::DoNotOptimize(provider.query_page(query, 50));
  state.SetLabel("\"" + query + "\"");
}

void PaletteQuery(benchmark::State& state) {
  Search(state, 50);
}
void ProviderFirstPage(benchmark::State& state) {
  Search(state, 0);
}

void PublishAsOneNewList(benchmark::State& state) {
  Parts p;
  ResourceMap built = build_search_index(p.session, p.saved, false);
  std::vector<brem_ui::SearchEntry> all;
  for (const auto& b : built.blocks) {
    auto entries = entries_of(*b);
    all.insert(all.end(), entries.begin(), entries.end());
  }
  brem_ui::SearchCatalog catalog("Database");
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<brem_ui::SearchEntry> copy = all;
    state.ResumeTiming();
    if (!catalog.publish(std::move(copy))) state.SkipWithError("refused");
  }
}

}  // namespace

// Cobble: with the catalog; Baseline: the same keystrokes with none.
void EditorKeystroke_Cobble(benchmark::State& state, int which) {
  EditorKeystroke(state, which, 0);
}
void EditorKeystroke_Baseline(benchmark::State& state, int) {
  EditorKeystroke(state, 0, 0);
}
void EditorKeystroke2000Lines_Cobble(benchmark::State& state, int which) {
  EditorKeystroke(state, which, 2000);
}
void EditorKeystroke2000Lines_Baseline(benchmark::State& state, int) {
  EditorKeystroke(state, 0, 2000);
}
void PaletteKeystroke_Cobble(benchmark::State& state, int which) {
  PaletteKeystroke(state, which);
}
void PaletteKeystroke_Baseline(benchmark::State& state, int) {
  PaletteKeystroke(state, 0);
}

BENCHMARK_CAPTURE(EditorKeystroke_Baseline, built, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EditorKeystroke_Cobble, built, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EditorKeystroke_Cobble, postgres, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EditorKeystroke2000Lines_Baseline, built, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EditorKeystroke2000Lines_Cobble, built, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EditorKeystroke2000Lines_Cobble, postgres, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PaletteKeystroke_Baseline, built, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PaletteKeystroke_Cobble, built, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PaletteKeystroke_Cobble, postgres, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(PaletteKeystrokeTables)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(CatalogArrival)
    ->ArgsProduct({{0, 1}, {2000, 10000, 20000}})
    ->ArgNames({"workspace", "tables"})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CatalogReplaced)
    ->ArgsProduct({{0, 1}, {2000, 10000, 20000}})
    ->ArgNames({"workspace", "tables"})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Signature)->Unit(benchmark::kMillisecond);
BENCHMARK(RefreshUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(RebuildAfterDocumentChange)->Unit(benchmark::kMillisecond);
BENCHMARK(RebuildAfterCatalogChange)->Unit(benchmark::kMillisecond);
BENCHMARK(PaletteQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(PaletteQueryAt)
    ->ArgsProduct({{2000, 20000}, {0, 1, 2, 3, 4, 5, 6}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ProviderFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(PublishAsOneNewList)->Unit(benchmark::kMillisecond);

}  // namespace cobble

BENCHMARK_MAIN();

// The server engines, each in a shared object of its own that the worker
// opens at the first connection to such a server and keeps open for the life
// of the program (a cancel thread may still run its code after the
// connection closed). The sample and SQLite stay in the program.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "brem/expected.hpp"
#include "engine_api/server_engine.hpp"
#include "records/records.hpp"

namespace cobble {

// The engine of a server kind (PostgreSQL or MySQL), loaded on first use;
// the failure text says what could not be loaded. Safe from any thread.
brem::Expected<const ServerEngine*, std::string> server_engine(EngineKind kind);

// Opens the shared object `file` and answers its engine table, or why not.
// The object stays loaded. For server_engine and for tests.
brem::Expected<const ServerEngine*, std::string> load_server_engine(
    const std::filesystem::path& file);

// The file name of a kind's shared object, looked for beside the program
// and then in the build's own folder of engines.
std::string_view server_engine_file(EngineKind kind);

// A connection held by a server engine; closes it when dropped. Move-only.
class ServerConnection {
 public:
  ServerConnection(const ServerEngine* engine, void* connection)
      : engine_(engine), connection_(connection) {}
  ServerConnection(ServerConnection&& other) noexcept;
  ServerConnection& operator=(ServerConnection&& other) noexcept;
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;
  ~ServerConnection();

  const ServerEngine& engine() const { return *engine_; }
  void* raw() const { return connection_; }

 private:
  const ServerEngine* engine_ = nullptr;
  void* connection_ = nullptr;
};

// What stops the statement of one server connection, from any thread, also
// after the connection closed. Copies act on the same connection.
struct ServerCancel {
  const ServerEngine* engine = nullptr;
  std::shared_ptr<const void> token;

  static ServerCancel of(const ServerConnection& connection);
  // Starts stopping the statement on a thread of the engine's; reports nothing.
  void cancel() const;
};

}  // namespace cobble

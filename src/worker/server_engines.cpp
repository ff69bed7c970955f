#include "worker/server_engines.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#ifndef COBBLE_ENGINE_DIR
#error "COBBLE_ENGINE_DIR is a setting of the build"
#endif

namespace cobble {
namespace {

// The folder of the running program; empty when it cannot be told.
std::filesystem::path program_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::string_view server_engine_file(EngineKind kind) {
  return kind == EngineKind::Mysql ? "cobble-engine-mysql.so" : "cobble-engine-pg.so";
}

brem::Expected<const ServerEngine*, std::string> load_server_engine(
    const std::filesystem::path& file) {
  // Bound now: a missing symbol is a failure to load, not a crash later.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return brem::unexpected(std::string(why ? why : "cannot open " + file.string()));
  }
  auto entry = reinterpret_cast<ServerEngineEntry>(dlsym(handle, kServerEngineEntry));
  if (entry == nullptr) {
    dlclose(handle);
    return brem::unexpected(file.string() + " is not an engine of this program");
  }
  const ServerEngine* engine = entry();
  if (engine == nullptr || !(engine->abi == server_engine_abi())) {
    dlclose(handle);
    return brem::unexpected(file.string() + " is an engine of another build of this program");
  }
  return engine;
}

brem::Expected<const ServerEngine*, std::string> server_engine(EngineKind kind) {
  static std::mutex mu;
  static std::array<const ServerEngine*, 3> loaded{};
  const size_t slot = kind.value;
  std::lock_guard lock(mu);
  if (loaded.at(slot) != nullptr) return loaded[slot];

  // Beside the program first (an installed one), then where this build put it.
  const std::string file(server_engine_file(kind));
  std::optional<std::string> first_failure;
  for (const std::filesystem::path& folder :
       {program_folder(), std::filesystem::path(COBBLE_ENGINE_DIR)}) {
    if (folder.empty() || !std::filesystem::exists(folder / file)) continue;
    auto engine = load_server_engine(folder / file);
    if (engine) return loaded[slot] = *engine;
    if (!first_failure) first_failure = engine.error();
  }
  // Failing again at the next connect costs a look in two folders, and lets
  // an engine installed meanwhile be found.
  return brem::unexpected(std::string(kind.display_name()) + " support could not be loaded: " +
                          first_failure.value_or(file + " was not found beside the program"));
}

ServerConnection::ServerConnection(ServerConnection&& other) noexcept
    : engine_(other.engine_), connection_(std::exchange(other.connection_, nullptr)) {}

ServerConnection& ServerConnection::operator=(ServerConnection&& other) noexcept {
  if (this != &other) {
    if (connection_) engine_->close(connection_);
    engine_ = other.engine_;
    connection_ = std::exchange(other.connection_, nullptr);
  }
  return *this;
}

ServerConnection::~ServerConnection() {
  if (connection_) engine_->close(connection_);
}

ServerCancel ServerCancel::of(const ServerConnection& connection) {
  return {&connection.engine(), connection.engine().cancel_token(connection.raw())};
}

void ServerCancel::cancel() const {
  if (engine && token) engine->cancel(token.get());
}

}  // namespace cobble

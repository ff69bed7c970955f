// Where the shared document lives between runs. The launcher asks the
// record's opener for a store and flushes it after each commit.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "brem/expected.hpp"

namespace docstore {
class Document;
}

namespace brem_ui::persist {

struct Target {
  std::string app_id;
  // Folder for the application's data (default: $XDG_DATA_HOME/<app_id>).
  std::optional<std::filesystem::path> data_dir;
  // An explicit document file (--brem-document); created when missing.
  std::optional<std::filesystem::path> document_file;
  // Keep the document in memory only.
  bool in_memory = false;
};

class DocumentStore {
 public:
  virtual ~DocumentStore() = default;
  virtual docstore::Document& document() = 0;
  // Writes what was committed since the last flush; called after each commit.
  virtual brem::Expected<void, std::string> flush() = 0;
  // Empty for a store that is not backed by a file.
  virtual std::filesystem::path path() const = 0;
  // The last save: what is pending is written and the file let go (a lock on
  // it released); the document stays in memory, later changes are not saved.
  // The runtime calls it first when it shuts down.
  virtual void close() {}
};

using Opener =
    std::function<brem::Expected<std::unique_ptr<DocumentStore>, std::string>(const Target&)>;

// A store that keeps a fresh, empty document in memory and writes nothing.
std::unique_ptr<DocumentStore> in_memory();

}  // namespace brem_ui::persist

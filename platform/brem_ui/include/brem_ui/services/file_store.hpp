// The shared document kept in a file, as persist::open opens it.
//
// - Writes are atomic: the saved form goes to a temporary file beside the
//   document, is synced to disk, then renamed over it (and the folder synced),
//   so a crash at any moment leaves the old file or the new one, never a mix.
// - They happen shortly after a commit (batched: typing writes a few times a
//   second, not per key), on a writer thread so a slow disk never stalls the
//   window, and once more when the store closes.
// - The temporary file is created new under a fresh name; the lock file is
//   never opened through a symbolic link.
// - A file that cannot be read (too large to hold in memory included) is
//   moved aside under a timestamped name and the store starts with an empty
//   document; nothing is overwritten.
// - A document path that is a symbolic link is followed only to a document
//   that reads; to anything else it is refused, and nothing is changed.
// - A lock on "<file>.lock" keeps a second process off the same document.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "brem/expected.hpp"
#include "brem_ui/core/document_store.hpp"
#include "brem_ui/core/runtime.hpp"
#include "brem_ui/core/time.hpp"
#include "brem_ui/services/notice_bar.hpp"

namespace brem_ui::persist {

struct FileOptions {
  // How long after a commit the write starts.
  std::chrono::milliseconds delay{200};
};

class FileStore : public DocumentStore {
 public:
  static brem::Expected<std::unique_ptr<FileStore>, std::string> open(
      const std::filesystem::path& file, FileOptions options = {});
  ~FileStore() override;  // close()s
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  docstore::Document& document() override;
  // Marks the document changed; the write follows after the delay. Answers
  // the failure of the latest write, if it failed.
  brem::Expected<void, std::string> flush() override;
  std::filesystem::path path() const override;
  // Writes what is pending, waits for it, then releases the lock; later
  // changes stay in memory only.
  void close() override;

  // Starts the pending write when its delay has passed at `now` and the
  // document has no open transaction (what is saved is committed state).
  void tick(time::Instant now);
  // Writes what is pending now and waits until it is on disk.
  brem::Expected<void, std::string> save_now();
  // A change is waiting for its write to start.
  bool dirty() const;
  // Set when the file found at open could not be read: what happened to it.
  const std::optional<std::string>& notice() const;
  // Why the latest write failed; none once a write succeeds again.
  std::optional<std::string> last_error() const;
  // Writes finished so far (successful or not).
  uint64_t writes() const;

 private:
  FileStore();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The toolkit's file-backed opener, for the launch record's persistence entry:
// a FileStore at document_path(target).
brem::Expected<std::unique_ptr<DocumentStore>, std::string> open(const Target& target);

// The document file for a launch target: the explicit file, else
// "document.json" in the data folder, by default $XDG_DATA_HOME/<app id>
// (~/.local/share/<app id> when XDG_DATA_HOME is unset or not absolute).
brem::Expected<std::filesystem::path, std::string> document_path(const Target& target);

// Writes `bytes` to `file` atomically (temporary file, fsync, rename, folder fsync).
brem::Expected<void, std::string> write_atomically(const std::filesystem::path& file,
                                                   std::string_view bytes);

// Drives a FileStore's delayed writes from the frame loop, and tells the
// person at the window (through `notices`, when given) that the file was kept
// aside or that saving fails.
class PersistService : public FrameService {
 public:
  // The store and the notice bar must outlive the service (the runtime's do).
  explicit PersistService(FileStore& store, NoticeBar* notices = nullptr)
      : store_(store), notices_(notices) {}
  void poll(Runtime& runtime) override;
  void after_commit(Runtime& runtime) override;
  bool needs_frame(const Runtime& runtime) const override;

 private:
  void report();

  FileStore& store_;
  NoticeBar* notices_;
  bool told_notice_ = false;
  std::optional<std::string> told_error_;
};

}  // namespace brem_ui::persist

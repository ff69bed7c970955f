/*
 * Keeps one document on disk and saves its changes in the background. open() settles the path,
 * takes a lock, loads the document or starts an empty one, and starts a writer thread. A change
 * then goes from flush(), which only marks the store dirty, to tick(), which after the delay hands
 * the saved form to the writer, and from there to write_atomically(). The document and the dirty
 * mark stay with the calling thread, while mu guards what both threads touch. PersistService calls
 * tick() from the runtime and posts failures to the notice bar.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "brem/thread.hpp"
#include "brem_ui/services/file_store.hpp"
#include "brem_ui/services/portal.hpp"
#include "docstore/document.hpp"

namespace brem_ui::persist {

namespace fs = std::filesystem;

namespace {

// Takes the error number as an argument because errno may change before the text is built. On
// Linux, ENOENT gives "No such file or directory (os error 2)".
std::string os_error(int e) {
  return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")";
}

// Writes all of `bytes`, riding over short writes and interruptions.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write drops only the part that was taken: if 4096 of 10000 bytes went out, the next
    // round offers the remaining 5904.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

brem::Expected<std::string, int> read_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return brem::unexpected(errno);
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close() may change errno, so the cause is saved first.
      int e = errno;
      ::close(fd);
      return brem::unexpected(e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Local time as eight digits, a dash and six digits: 15 characters, well within the buffer. It is
// exact only to the second, so two calls can give the same name.
std::string timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

}  // namespace

// Replaces `file` as a whole: the bytes go to a temporary file that is then renamed over it, so a
// reader finds the old content or the new, not a mix. The temporary file sits in the same folder
// because rename() cannot cross file systems. Its name is fixed, so two writes of the same file
// must not overlap. A failure leaves the old file as it was.
brem::Expected<void, std::string> write_atomically(const fs::path& file, std::string_view bytes) {
  fs::path tmp = file;
  tmp += ".tmp";
  // O_TRUNC clears what an interrupted run may have left under this name.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return brem::unexpected("cannot create " + tmp.string() + ": " + os_error(errno));
  // For failures while fd is still open. errno is read before close() and unlink() can replace it.
  auto fail = [&](const char* what) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return brem::unexpected(std::string("cannot ") + what + " " + tmp.string() + ": " +
                            os_error(e));
  };
  if (!write_all(fd, bytes)) return fail("write");
  // The data must reach the disk before the rename; otherwise a power cut could leave the new name
  // on an incomplete file.
  if (::fsync(fd) != 0) return fail("sync");
  // A delayed write error can surface at close. fail() is not used here because it would close the
  // descriptor a second time.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return brem::unexpected("cannot write " + tmp.string() + ": " + os_error(e));
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return brem::unexpected("cannot replace " + file.string() + ": " + os_error(e));
  }
  // The rename itself reaches the disk with the folder's entry.
  fs::path dir = file.parent_path();
  // A bare name such as "document.json" has no parent part, and its folder is the current one.
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Not being able to open or sync the folder is no error: the new file is already in place by
  // now.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

// Picks the first place that is set: the named file, then the data folder, then a folder for the
// application under the user's data folder. With XDG_DATA_HOME at /data and the identifier "notes"
// the result is /data/notes/document.json. The identifier is checked only in this last case, as
// only there does it become part of a path.
brem::Expected<fs::path, std::string> document_path(const Target& target) {
  if (target.document_file) return *target.document_file;
  if (target.data_dir) return *target.data_dir / "document.json";
  const std::string& id = target.app_id;
  // The identifier must stay a single folder name: "..", or one with a slash, would lead out of
  // the data folder.
  if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos ||
      id.find('\0') != std::string::npos)
    return brem::unexpected("the application identifier \"" + id + "\" cannot name a folder");
  fs::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Relative values are to be ignored.
  if (xdg && *xdg == '/')
    base = xdg;
  else
    base = portal::home_folder() / ".local" / "share";
  return base / id / "document.json";
}

// ---- The store ----

struct FileStore::Impl {
  fs::path file;
  int lock_fd = -1;
  docstore::Document doc;
  FileOptions options;
  std::optional<std::string> notice;
  // Set while there are changes not yet handed to the writer. Like doc and dirty_since it is used
  // without the mutex, so the writer thread must not touch it.
  bool dirty = false;
  time::Instant dirty_since{};

  // The writer thread's side.
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::string> snapshot;  // saved form waiting to be written
  // True from the moment the writer takes a snapshot until its result is recorded. Without it
  // wait_idle() would return while the file is still being written.
  bool writing = false;
  bool stop = false;
  // Counts attempts, failed ones included. The first write made by open() does not pass through
  // write_one() and is not counted.
  uint64_t writes = 0;
  std::optional<std::string> last_error;
  std::thread writer;

  // Call without holding mu: the disk work runs unlocked, so last_error() and flush() need not
  // wait for it, and the lock is taken only to record the result.
  void write_one(std::string bytes) {
    auto done = write_atomically(file, bytes);
    std::lock_guard lock(mu);
    ++writes;
    // Reported by flush() (the runtime logs it) and through the notice bar.
    if (done)
      last_error.reset();
    else
      last_error = done.error();
  }

  void writer_loop() {
    std::unique_lock lock(mu);
    while (true) {
      // A waiting snapshot is handled before a stop, so the last state handed over at shutdown is
      // still written.
      cv.wait(lock, [&] { return snapshot || stop; });
      if (!snapshot) return;  // stopping with nothing left
      std::string bytes = std::move(*snapshot);
      snapshot.reset();
      writing = true;
      lock.unlock();
      write_one(std::move(bytes));
      lock.lock();
      writing = false;
      // Wakes wait_idle(), which shares this condition variable with the writer.
      cv.notify_all();
    }
  }

  // Hands the current state to the writer (a newer snapshot replaces one
  // that has not started yet).
  void submit() {
    // The document is turned into bytes on the calling thread, so the writer never reads doc while
    // it is being changed.
    std::string bytes = doc.save();
    dirty = false;
    // No thread could be started, so the write happens here and the caller waits for it.
    if (!writer.joinable()) {
      write_one(std::move(bytes));
      return;
    }
    {
      std::lock_guard lock(mu);
      snapshot = std::move(bytes);
    }
    cv.notify_all();
  }

  void wait_idle() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return !snapshot && !writing; });
  }
};

FileStore::FileStore() : impl_(std::make_unique<Impl>()) {}

// Each early return destroys the half-built store, whose destructor closes the lock if it was
// opened.
brem::Expected<std::unique_ptr<FileStore>, std::string> FileStore::open(const fs::path& given,
                                                                        FileOptions options) {
  std::unique_ptr<FileStore> store(new FileStore());
  Impl& d = *store->impl_;
  d.options = options;
  std::error_code ec;
  fs::path file = given;
  // Replacing a symbolic link would cut it; write where it points instead.
  if (fs::is_symlink(file, ec)) {
    // The weak form also accepts a link whose target does not exist yet. If the link cannot be
    // resolved, the given path is kept.
    fs::path target = fs::weakly_canonical(file, ec);
    if (!ec) file = target;
  }
  d.file = file;
  fs::path dir = file.parent_path();
  if (!dir.empty() && !fs::is_directory(dir, ec))
    return brem::unexpected("the folder of the document " + file.string() + " does not exist");

  // The lock has a file of its own because each save replaces the document: a lock on the document
  // would stay with the replaced file. It is named after the resolved path, so opening through a
  // link and opening directly compete for the same lock.
  fs::path lock_path = file;
  lock_path += ".lock";
  d.lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (d.lock_fd < 0)
    return brem::unexpected("cannot open the lock " + lock_path.string() + ": " + os_error(errno));
  if (::flock(d.lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    if (e == EWOULDBLOCK)
      return brem::unexpected("the document " + file.string() +
                              " is already open in another instance of this program; close that "
                              "one first");
    return brem::unexpected("cannot lock " + lock_path.string() + ": " + os_error(e));
  }

  struct stat st {};
  bool exists = ::stat(file.c_str(), &st) == 0;
  // Only a missing file means a new document. Another error, such as a denied permission, must not
  // lead to an empty document being written there.
  if (!exists && errno != ENOENT)
    return brem::unexpected("cannot look at the document " + file.string() + ": " +
                            os_error(errno));
  if (exists && !S_ISREG(st.st_mode))
    return brem::unexpected("the document " + file.string() + " is not a regular file");

  bool write_fresh = !exists;
  if (exists) {
    std::string reason;
    auto bytes = read_file(file);
    if (!bytes) {
      reason = os_error(bytes.error());
    } else if (!bytes->empty()) {
      auto loaded = docstore::Document::load(*bytes);
      if (loaded)
        d.doc = std::move(*loaded);
      else
        reason = loaded.error().message;
    }
    if (!reason.empty()) {
      // Kept, never overwritten: the user may still recover it.
      fs::path aside = file;
      aside += ".unreadable-" + timestamp();
      // rename() would silently replace an earlier kept copy, so a taken name gets a number,
      // starting with "-2".
      for (int n = 2; fs::exists(aside, ec); ++n) {
        aside = file;
        aside += ".unreadable-" + timestamp() + "-" + std::to_string(n);
      }
      if (::rename(file.c_str(), aside.c_str()) != 0)
        return brem::unexpected("the document " + file.string() + " cannot be read (" + reason +
                                ") and cannot be moved aside: " + os_error(errno));
      // What was done comes first: the reason may be long.
      d.notice = "The saved document could not be read. It was kept as " + aside.string() +
                 " and an empty document was started (" + reason + ").";
      std::fprintf(stderr, "brem_ui: %s\n", d.notice->c_str());
      d.doc = docstore::Document();
      write_fresh = true;
    }
  }
  // Writing at once makes a place that cannot be written show up here rather than at the first
  // change.
  if (write_fresh) {
    auto made = write_atomically(file, d.doc.save());
    if (!made) return brem::unexpected(made.error());
  }

  // The thread keeps a plain pointer to Impl. It stays valid when the store's owner moves the
  // unique_ptr, and the destructor joins the thread before Impl goes away.
  auto writer = brem::spawn_named("brem-persist", [impl = &d] { impl->writer_loop(); });
  if (writer) d.writer = std::move(*writer);  // otherwise writes happen in place
  return store;
}

FileStore::~FileStore() {
  Impl& d = *impl_;
  // Writes made since the last frame's commit are kept too.
  if (d.doc.has_pending() && d.doc.commit()) d.dirty = true;
  if (d.dirty) d.submit();
  if (d.writer.joinable()) {
    {
      std::lock_guard lock(d.mu);
      d.stop = true;
    }
    d.cv.notify_all();
    d.writer.join();
  }
  if (d.last_error)
    std::fprintf(stderr, "brem_ui: the document %s may have lost its latest changes: %s\n",
                 d.file.c_str(), d.last_error->c_str());
  // Comes after the join, so another instance cannot open the document while the last write is
  // still running.
  if (d.lock_fd >= 0) ::close(d.lock_fd);  // releases the lock
}

docstore::Document& FileStore::document() {
  return impl_->doc;
}

// Does not write: it marks the document dirty and returns the error of the latest finished write,
// if that failed. The time is that of the first unsaved change, so steady editing cannot put a
// save off forever. With a delay of 500 ms and changes at 0, 300 and 450 ms, the first tick from
// 500 ms on may submit.
brem::Expected<void, std::string> FileStore::flush() {
  Impl& d = *impl_;
  if (!d.dirty) {
    d.dirty = true;
    d.dirty_since = time::now();
  }
  std::lock_guard lock(d.mu);
  if (d.last_error) return brem::unexpected(*d.last_error);
  return {};
}

fs::path FileStore::path() const {
  return impl_->file;
}

void FileStore::tick(time::Instant now) {
  Impl& d = *impl_;
  // While a transaction is open the write waits, and after_commit() ticks again once it has
  // closed.
  if (d.dirty && !d.doc.has_pending() && now - d.dirty_since >= d.options.delay) d.submit();
}

// Skips the delay and blocks until the writer has nothing waiting or running, so the result covers
// the state just submitted.
brem::Expected<void, std::string> FileStore::save_now() {
  Impl& d = *impl_;
  if (d.dirty) d.submit();
  d.wait_idle();
  std::lock_guard lock(d.mu);
  if (d.last_error) return brem::unexpected(*d.last_error);
  return {};
}

bool FileStore::dirty() const {
  return impl_->dirty;
}

const std::optional<std::string>& FileStore::notice() const {
  return impl_->notice;
}

std::optional<std::string> FileStore::last_error() const {
  std::lock_guard lock(impl_->mu);
  return impl_->last_error;
}

uint64_t FileStore::writes() const {
  std::lock_guard lock(impl_->mu);
  return impl_->writes;
}

brem::Expected<std::unique_ptr<DocumentStore>, std::string> open(const Target& target) {
  if (target.in_memory) return in_memory();
  auto file = document_path(target);
  if (!file) return brem::unexpected(file.error());
  if (!target.document_file) {
    // The default place: make the application's folder, private to the user.
    fs::path dir = file->parent_path();
    std::error_code ec;
    // Only a folder created here is made private; one that exists keeps its permissions. A named
    // document file gets no folder made, and FileStore::open() refuses it when the folder is
    // missing.
    if (!fs::is_directory(dir, ec)) {
      fs::create_directories(dir, ec);
      if (ec) return brem::unexpected("cannot create " + dir.string() + ": " + ec.message());
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
  }
  auto store = FileStore::open(*file);
  if (!store) return brem::unexpected(store.error());
  return std::unique_ptr<DocumentStore>(std::move(*store));
}

void PersistService::poll(Runtime&) {
  store_.tick(time::now());
  report();
}

void PersistService::after_commit(Runtime&) {
  // Right after a commit nothing is pending: a write that came due while the
  // frame's transaction was open starts now.
  store_.tick(time::now());
}

// Asks for frames while a save is due, so that tick() gets called again after the delay even when
// the user does nothing.
bool PersistService::needs_frame(const Runtime&) const {
  return store_.dirty();
}

void PersistService::report() {
  if (!notices_) return;
  if (!told_notice_ && store_.notice()) {
    notices_->post(*store_.notice(), NoticeBar::Tone::Error);
    told_notice_ = true;
  }
  std::optional<std::string> e = store_.last_error();
  // An error that stays the same from poll to poll is posted once. A successful write empties
  // told_error_, so the same error coming back later is posted again.
  if (e && e != told_error_)
    notices_->post("Saving the document failed: " + *e +
                       ". Your changes are kept while the program runs and saved again with the "
                       "next change.",
                   NoticeBar::Tone::Error);
  told_error_ = e;
}

}  // namespace brem_ui::persist

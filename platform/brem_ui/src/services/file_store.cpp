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
#include <new>
#include <stdexcept>
#include <thread>

#include "brem/thread.hpp"
#include "brem/uuid.hpp"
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

// Reads the whole file. A file too large to hold in memory is reported as
// ENOMEM: it is unreadable as a document, not a reason to stop the program.
brem::Expected<std::string, int> read_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return brem::unexpected(errno);
  std::string out;
  try {
    // Room for all of it at once: a file larger than the memory the process
    // may have fails here, before any of it is read.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        int e = errno;
        ::close(fd);
        return brem::unexpected(e);
      }
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return brem::unexpected(ENOMEM);
  } catch (const std::length_error&) {
    ::close(fd);
    return brem::unexpected(ENOMEM);
  }
  ::close(fd);
  return out;
}

// Why the file cannot be read as a document, or the document it holds. An
// empty file is an empty document only where `empty_is_document`.
brem::Expected<docstore::Document, std::string> read_document(const fs::path& file,
                                                              bool empty_is_document) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return brem::unexpected(os_error(errno));
  if (!S_ISREG(st.st_mode)) return brem::unexpected(std::string("it is not a regular file"));
  auto bytes = read_file(file);
  if (!bytes) {
    if (bytes.error() == ENOMEM)
      return brem::unexpected("it is too large to hold in memory (" + std::to_string(st.st_size) +
                              " bytes)");
    return brem::unexpected(os_error(bytes.error()));
  }
  if (bytes->empty()) {
    if (empty_is_document) return docstore::Document();
    return brem::unexpected(std::string("it is empty"));
  }
  auto loaded = docstore::Document::load(*bytes);
  if (!loaded) return brem::unexpected(loaded.error().message);
  return std::move(*loaded);
}

// A name beside `file` that nothing else uses: "<file>.tmp-" and 12 hex digits.
constexpr std::string_view kTemporaryTag = ".tmp-";
constexpr size_t kTemporaryDigits = 12;

fs::path temporary_name(const fs::path& file) {
  const std::string u = brem::Uuid::new_v4().to_string();
  fs::path tmp = file;
  tmp += std::string(kTemporaryTag) + u.substr(0, 8) + u.substr(9, 4);
  return tmp;
}

// Temporary files of saves that a killed process left behind. Called with the
// lock held, so no other process is writing one; links among them are
// removed, never followed.
void remove_stale_temporaries(const fs::path& file) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  const std::string prefix = file.filename().string() + std::string(kTemporaryTag);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + kTemporaryDigits || name.compare(0, prefix.size(), prefix))
      continue;
    // Only the names temporary_name makes: a file of the user's that merely
    // starts the same way is not ours to remove.
    const std::string_view digits = std::string_view(name).substr(prefix.size());
    if (digits.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
      ::unlink(it->path().c_str());
  }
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

brem::Expected<void, std::string> write_atomically(const fs::path& file, std::string_view bytes) {
  // Created new under a fresh name: whatever was planted beside the document
  // (a file, a link to another file) is never opened, truncated or followed.
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    tmp = temporary_name(file);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    int e = errno;
    return brem::unexpected("cannot create " + tmp.string() + ": " + os_error(e));
  }
  auto fail = [&](const char* what) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return brem::unexpected(std::string("cannot ") + what + " " + tmp.string() + ": " +
                            os_error(e));
  };
  if (!write_all(fd, bytes)) return fail("write");
  if (::fsync(fd) != 0) return fail("sync");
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
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  bool dirty = false;
  bool closed = false;  // saved for the last time, the lock released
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
    if (closed) return;
    std::string bytes = doc.save();
    dirty = false;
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

brem::Expected<std::unique_ptr<FileStore>, std::string> FileStore::open(const fs::path& given,
                                                                        FileOptions options) {
  std::unique_ptr<FileStore> store(new FileStore());
  Impl& d = *store->impl_;
  d.options = options;
  std::error_code ec;
  fs::path file = given;
  // A link is followed to read the document it points to and to write it back
  // there. A link to anything else (nothing, a folder, a file that is no
  // document) is refused before anything is made beside its target: setting
  // that target aside and writing a document in its place would clobber
  // whatever file the link names.
  struct stat link_st {};
  const bool linked = ::lstat(given.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode);
  auto refuse_link = [&](const std::string& target, const std::string& why) {
    return brem::unexpected("the document " + given.string() + " is a symbolic link to " + target +
                            ", which cannot be read as a document (" + why +
                            "); nothing was changed");
  };
  if (linked) {
    fs::path target = fs::canonical(given, ec);
    if (ec) {
      std::error_code read_ec;
      fs::path named = fs::read_symlink(given, read_ec);
      return refuse_link(read_ec ? std::string("a place that cannot be read") : named.string(),
                         os_error(ec.value()));
    }
    if (auto found = read_document(target, false); !found)
      return refuse_link(target.string(), found.error());
    file = target;
  }
  d.file = file;
  fs::path dir = file.parent_path();
  if (!dir.empty() && !fs::is_directory(dir, ec))
    return brem::unexpected("the folder of the document " + file.string() + " does not exist");

  // Never through a link: a planted one would make the lock create, or open,
  // the file it points to.
  fs::path lock_path = file;
  lock_path += ".lock";
  d.lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (d.lock_fd < 0) {
    int e = errno;
    if (e == ELOOP)
      return brem::unexpected("the lock " + lock_path.string() +
                              " is a symbolic link, which is never followed; remove it");
    return brem::unexpected("cannot open the lock " + lock_path.string() + ": " + os_error(e));
  }
  if (::flock(d.lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    if (e == EWOULDBLOCK)
      return brem::unexpected("the document " + file.string() +
                              " is already open in another instance of this program; close that "
                              "one first");
    return brem::unexpected("cannot lock " + lock_path.string() + ": " + os_error(e));
  }
  remove_stale_temporaries(file);

  struct stat st {};
  bool exists = ::stat(file.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    int e = errno;
    return brem::unexpected("cannot look at the document " + file.string() + ": " + os_error(e));
  }
  if (linked && !exists) return refuse_link(file.string(), os_error(ENOENT));
  if (exists && !S_ISREG(st.st_mode))
    return brem::unexpected("the document " + file.string() + " is not a regular file");

  bool write_fresh = !exists;
  if (exists) {
    auto found = read_document(file, !linked);
    if (found) {
      d.doc = std::move(*found);
    } else if (linked) {
      // Changed since it was looked at, under the lock now: still left alone.
      return refuse_link(file.string(), found.error());
    } else {
      const std::string& reason = found.error();
      // Kept, never overwritten: the user may still recover it.
      fs::path aside = file;
      aside += ".unreadable-" + timestamp();
      for (int n = 2; fs::exists(aside, ec); ++n) {
        aside = file;
        aside += ".unreadable-" + timestamp() + "-" + std::to_string(n);
      }
      if (::rename(file.c_str(), aside.c_str()) != 0) {
        int e = errno;
        return brem::unexpected("the document " + file.string() + " cannot be read (" + reason +
                                ") and cannot be moved aside: " + os_error(e));
      }
      // What was done comes first: the reason may be long.
      d.notice = "The saved document could not be read. It was kept as " + aside.string() +
                 " and an empty document was started (" + reason + ").";
      std::fprintf(stderr, "brem_ui: %s\n", d.notice->c_str());
      d.doc = docstore::Document();
      write_fresh = true;
    }
  }
  if (write_fresh) {
    auto made = write_atomically(file, d.doc.save());
    if (!made) return brem::unexpected(made.error());
  }

  auto writer = brem::spawn_named("brem-persist", [impl = &d] { impl->writer_loop(); });
  if (writer) d.writer = std::move(*writer);  // otherwise writes happen in place
  return store;
}

FileStore::~FileStore() {
  close();
}

void FileStore::close() {
  Impl& d = *impl_;
  if (d.closed) return;
  // Writes made since the last frame's commit are kept too.
  if (d.doc.has_pending() && d.doc.commit()) d.dirty = true;
  if (d.dirty) d.submit();
  d.closed = true;  // nothing is written from here on: the lock goes below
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
  if (d.lock_fd >= 0) ::close(d.lock_fd);  // releases the lock
  d.lock_fd = -1;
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
  if (e == told_error_) return;
  auto text = [](const std::string& error) {
    return "Saving the document failed: " + error +
           ". Your changes are kept while the program runs and saved again with the next change.";
  };
  // A failure that is over (a save succeeded since) or that a newer one
  // replaces no longer holds: its notice would say the changes are unsaved.
  if (told_error_) notices_->withdraw(text(*told_error_));
  if (e) notices_->post(text(*e), NoticeBar::Tone::Error);
  told_error_ = e;
}

}  // namespace brem_ui::persist

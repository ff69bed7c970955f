/*
 * Puts a save question to the user without blocking the window. A request's send() runs a copy of
 * itself on a thread of its own, where the process-wide backend blocks in run() until it has an
 * answer, which then travels over a channel to the PickReceiver. One backend starts zenity or
 * kdialog and turns exit status and output into an answer; the other replays answers handed to it
 * by the program. A backend must be installed before send(), and shutting one down is what frees
 * threads still blocked in a scripted run().
 */
#include "brem_ui/services/portal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "brem/thread.hpp"
#include "brem_ui/core/wake.hpp"

extern char** environ;

namespace brem_ui {

// ---- Requests and answers ----

FileFilter FileFilter::create(std::string name) {
  FileFilter f;
  f.name = std::move(name);
  return f;
}

// The rvalue overload moves the filter through a chain that starts from a temporary; the lvalue
// one below edits a named filter in place. The setters of PickRequest follow the same pair.
FileFilter FileFilter::glob(std::string pattern) && {
  globs.push_back(std::move(pattern));
  return std::move(*this);
}

FileFilter& FileFilter::glob(std::string pattern) & {
  globs.push_back(std::move(pattern));
  return *this;
}

// Yields one answer at most: the first sets answered_, and later calls report Closed without
// touching the channel. Closed without a preceding answer means that the sending side went away,
// as when the backend's run() returned nothing.
PickReceiver::Poll PickReceiver::try_recv() {
  if (answered_) return Closed{};
  auto got = rx_.try_recv();
  if (auto* a = std::get_if<PickAnswer>(&got)) {
    answered_ = true;
    return std::move(*a);
  }
  if (std::holds_alternative<brem::TryDisconnected>(got)) return Closed{};
  return Empty{};
}

PickRequest PickRequest::save(std::string title, std::string accept_label,
                              std::string suggested_name) {
  PickRequest r;
  r.kind_ = Kind::Save;
  r.title_ = std::move(title);
  r.accept_label_ = std::move(accept_label);
  r.suggested_name_ = std::move(suggested_name);
  return r;
}

PickRequest PickRequest::filter(FileFilter f) && {
  filters_.push_back(std::move(f));
  return std::move(*this);
}
PickRequest& PickRequest::filter(FileFilter f) & {
  filters_.push_back(std::move(f));
  return *this;
}
PickRequest PickRequest::thread_name(std::string name) && {
  thread_name_ = std::move(name);
  return std::move(*this);
}
PickRequest& PickRequest::thread_name(std::string name) & {
  thread_name_ = std::move(name);
  return *this;
}

// Leaves the request unchanged, so it can be sent again. Failures found here are put into the
// channel before the receiver is returned, so the caller learns of them through try_recv() like
// any other answer.
PickReceiver PickRequest::send() const {
  auto ends = brem::channel<PickAnswer>();
  brem::Sender<PickAnswer> tx = std::move(ends.first);
  brem::Receiver<PickAnswer> rx = std::move(ends.second);
  std::shared_ptr<portal::Backend> b = portal::backend();
  if (!b) {
    tx.send(PickFailed{"no file dialog is available"});
    return PickReceiver(std::move(rx));
  }
  // The closure holds its own reference to the backend, which therefore outlives a set_backend()
  // made while the dialog is open. It copies tx rather than moving it, since the failure branch
  // below still needs a sender.
  auto thread = brem::spawn_named(thread_name_, [b, request = *this, tx]() {
    // An empty result sends nothing, and the receiver then sees Closed once the last sender is
    // gone. The wake comes after the send, so the frame it causes finds the answer already there.
    if (std::optional<PickAnswer> a = b->run(request)) tx.send(std::move(*a));
    wake();  // the window takes the answer on its next frame
  });
  if (!thread)
    tx.send(PickFailed{"cannot start the file dialog: " + thread.error()});
  else
    thread->detach();  // it ends with its dialog; the answer travels over the channel
  return PickReceiver(std::move(rx));
}

namespace portal {

namespace {
// Guards the pointer only. Callers copy it out and run the backend unlocked, so a dialog that
// stays open for minutes doesn't hold up set_backend().
std::mutex g_backend_mu;
std::shared_ptr<Backend> g_backend;
}  // namespace

void set_backend(std::shared_ptr<Backend> b) {
  std::lock_guard lock(g_backend_mu);
  g_backend = std::move(b);
}

std::shared_ptr<Backend> backend() {
  std::lock_guard lock(g_backend_mu);
  return g_backend;
}

// Tries HOME, then the user's passwd entry, then the current folder, then "/". An empty HOME
// counts as unset, so the result is never an empty path.
std::filesystem::path home_folder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  long n = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit; 16 KiB is used then.
  std::string buf(n > 0 ? static_cast<size_t>(n) : 16384, '\0');
  passwd pw{};
  passwd* out = nullptr;
  // A user without an entry gives a return of 0 with `out` null, hence both tests. pw_dir points
  // into buf, so it must be copied into the returned path before buf goes.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir &&
      *out->pw_dir)
    return out->pw_dir;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path("/") : cwd;
}

// ---- zenity and kdialog ----

namespace {

struct ProcessOutput {
  int status = 0;  // as waitpid reports it
  std::string out, err;
};

std::string errno_text(int e) {
  return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")";
}

// Runs `argv` without a shell (the texts are arguments, never parsed),
// reading its standard output and error until it ends.
brem::Expected<ProcessOutput, std::string> run_process(const std::vector<std::string>& argv) {
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps these ends out of programs that other threads start meanwhile; a stray write
  // end there would hold back the end of file awaited below. The copies dup2 makes as 1 and 2
  // don't carry the flag, so the child keeps those.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return brem::unexpected(errno_text(errno));
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    // Saved first, because close() may overwrite errno.
    int e = errno;
    close(out_pipe[0]);
    close(out_pipe[1]);
    return brem::unexpected(errno_text(e));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, and it doesn't search PATH, so
  // argv[0] has to be a path such as find_on_path() gives.
  int rc = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write ends, or read() would never report end of file and the loop
  // below would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return brem::unexpected(errno_text(rc));
  }
  ProcessOutput po;
  // Both pipes are watched together. Reading one to its end first could deadlock with a child that
  // has filled the other and is blocked writing to it.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&po.out, &po.err};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // Output past the limit is still read and thrown away, so the child can't stall on a full
      // pipe. The size is tested before appending: a sink at 1048575 bytes can still grow by one
      // 4096-byte buffer.
      if (n > 0) {
        // A path is short; anything much longer is not an answer to keep.
        if (sinks[i]->size() < (1u << 20)) sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // Reached at end of file or on a real error; an interrupted read is retried on the next
        // round. poll() ignores negative descriptors, so -1 retires this entry.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  // Finds something to close only when poll() itself failed and ended the loop early.
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  // Collects the child so that it doesn't remain a zombie, starting over when a signal interrupts
  // the wait.
  while (waitpid(pid, &po.status, 0) < 0 && errno == EINTR) {
  }
  return po;
}

// Takes the first executable regular file in PATH order. The file type is checked because folders
// carry the execute bit too. Empty entries are skipped: "/usr/bin::/bin" tries only /usr/bin and
// /bin.
std::optional<std::string> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      struct stat st {};
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::string first_line(std::string_view s) {
  size_t nl = s.find('\n');
  return std::string(s.substr(0, nl));
}

// Starts the program anew for each request and blocks until it exits. Status 0 with a path is an
// answer, status 1 or an empty output is a cancel, and anything else is a failure with a message.
class DialogProgram : public Backend {
 public:
  enum class Tool { Zenity, Kdialog };
  DialogProgram(Tool tool, std::string program) : tool_(tool), program_(std::move(program)) {}

  std::optional<PickAnswer> run(const PickRequest& r) override {
    // An empty suggested name leaves a trailing slash, as in "/home/u/", so the dialog opens in
    // the folder with no name filled in.
    std::string start = (home_folder() / r.suggested_name()).string();
    std::vector<std::string> argv{program_};
    if (tool_ == Tool::Zenity) {
      argv.insert(argv.end(),
                  {"--file-selection", "--save", "--title=" + r.title(), "--filename=" + start});
      for (const FileFilter& f : r.filters()) {
        std::string globs;
        // A filter "Images" with *.png and *.jpg becomes "--file-filter=Images | *.png *.jpg", one
        // argument per filter. kdialog below takes the reverse order, "*.png *.jpg|Images", with
        // all filters in one argument separated by newlines.
        for (const auto& g : f.globs) globs += (globs.empty() ? "" : " ") + g;
        argv.push_back("--file-filter=" + f.name + " | " + globs);
      }
    } else {
      std::string filter;
      for (const FileFilter& f : r.filters()) {
        std::string globs;
        for (const auto& g : f.globs) globs += (globs.empty() ? "" : " ") + g;
        filter += (filter.empty() ? "" : "\n") + globs + "|" + f.name;
      }
      argv.insert(argv.end(), {"--title", r.title(), "--getsavefilename", start});
      if (!filter.empty()) argv.push_back(filter);
    }
    const char* tool_name = tool_ == Tool::Zenity ? "zenity" : "kdialog";
    auto ran = run_process(argv);
    if (!ran) return PickFailed{std::string("cannot start ") + tool_name + ": " + ran.error()};
    if (WIFSIGNALED(ran->status))
      return PickFailed{std::string(tool_name) + " stopped by signal " +
                        std::to_string(WTERMSIG(ran->status))};
    int code = WIFEXITED(ran->status) ? WEXITSTATUS(ran->status) : -1;
    // Must precede the general test for nonzero codes, which would report a cancel as a failure.
    if (code == 1) return PickCancelled{};
    if (code != 0) {
      std::string why = first_line(ran->err);
      return PickFailed{std::string(tool_name) + " ended with status " + std::to_string(code) +
                        (why.empty() ? "" : ": " + why)};
    }
    std::string chosen = first_line(ran->out);
    if (chosen.empty()) return PickCancelled{};
    return std::filesystem::path(chosen);
  }

 private:
  Tool tool_;
  std::string program_;
};

}  // namespace

// kdialog wins on a KDE desktop or when zenity is absent; otherwise zenity is used if found. With
// neither the result is null, and send() answers PickFailed when null is the installed backend.
std::shared_ptr<Backend> system_dialogs() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  bool kde = desktop && std::strstr(desktop, "KDE");
  auto zenity = find_on_path("zenity");
  auto kdialog = find_on_path("kdialog");
  if (kdialog && (kde || !zenity))
    return std::make_shared<DialogProgram>(DialogProgram::Tool::Kdialog, *kdialog);
  if (zenity) return std::make_shared<DialogProgram>(DialogProgram::Tool::Zenity, *zenity);
  return nullptr;
}

// ---- Scripted answers ----

struct ScriptedBackend::State {
  // `done` is separate from `answer` because an empty answer is a valid reply: it makes run()
  // return nothing.
  struct Slot {
    bool done = false;
    std::optional<PickAnswer> answer;
  };
  mutable std::mutex mu;
  std::condition_variable cv;
  // At most one of the two queues holds anything: answer() queues only when nobody waits, and
  // run() waits only when nothing is queued.
  std::deque<std::optional<PickAnswer>> queued;
  std::deque<std::shared_ptr<Slot>> waiting;
  bool shut = false;
};

ScriptedBackend::ScriptedBackend() : state_(std::make_shared<State>()) {}
ScriptedBackend::~ScriptedBackend() {
  shut_down();
}

std::optional<PickAnswer> ScriptedBackend::run(const PickRequest&) {
  std::unique_lock lock(state_->mu);
  if (state_->shut) return std::nullopt;
  if (!state_->queued.empty()) {
    auto a = std::move(state_->queued.front());
    state_->queued.pop_front();
    return a;
  }
  auto slot = std::make_shared<State::Slot>();
  state_->waiting.push_back(slot);
  // All waiters share one condition variable, so each wakes on every notice and checks its own
  // slot. That is also why answer() must notify all: a single notice could reach the wrong thread.
  state_->cv.wait(lock, [&] { return slot->done || state_->shut; });
  // `done` decides, not `shut`, so an answer given just before the shutdown is still delivered.
  if (!slot->done) return std::nullopt;
  return std::move(slot->answer);
}

void ScriptedBackend::answer(std::optional<PickAnswer> a) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->waiting.empty()) {
      state_->queued.push_back(std::move(a));
      return;
    }
    auto slot = std::move(state_->waiting.front());
    state_->waiting.pop_front();
    slot->answer = std::move(a);
    slot->done = true;
  }
  state_->cv.notify_all();
}

size_t ScriptedBackend::waiting() const {
  std::lock_guard lock(state_->mu);
  return state_->waiting.size();
}

void ScriptedBackend::shut_down() {
  {
    std::lock_guard lock(state_->mu);
    state_->shut = true;
    // Waiting threads keep their own reference to their slot, so clearing the queue doesn't pull
    // it from under them.
    state_->waiting.clear();
  }
  state_->cv.notify_all();
}

// ---- The service ----

PortalService::PortalService(std::shared_ptr<Backend> b) : backend_(std::move(b)) {
  set_backend(backend_);
}

PortalService::~PortalService() {
  // Comes first, to release threads blocked in run(). The global pointer is then cleared only if
  // it is still this service's, so a backend installed later stays. The mutex is taken directly
  // because backend() and set_backend() lock it themselves.
  if (backend_) backend_->shut_down();
  std::lock_guard lock(g_backend_mu);
  if (g_backend == backend_) g_backend.reset();
}

ScriptedBackend* PortalService::scripted() const {
  return dynamic_cast<ScriptedBackend*>(backend_.get());
}

}  // namespace portal
}  // namespace brem_ui

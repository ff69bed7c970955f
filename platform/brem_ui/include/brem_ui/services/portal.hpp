// The file portal: asking the user where to save a file. A request runs its
// dialog on a thread of its own and answers exactly once through the
// receiving end that send() returns, which the window thread polls without
// blocking.
//
// Which dialog answers is the toolkit's: zenity or kdialog when one is on
// PATH, otherwise a save prompt drawn in the window; in headless runs the
// automation script's "pick" step answers.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brem/channel.hpp"
#include "brem_ui/core/runtime.hpp"

namespace brem_ui {

// A named set of file patterns the dialog offers ("CSV" with "*.csv").
struct FileFilter {
  std::string name;
  std::vector<std::string> globs;

  static FileFilter create(std::string name);
  FileFilter glob(std::string pattern) &&;
  FileFilter& glob(std::string pattern) &;
  bool operator==(const FileFilter&) const = default;
};

struct PickCancelled {
  bool operator==(const PickCancelled&) const = default;
};
struct PickFailed {
  std::string message;
  bool operator==(const PickFailed&) const = default;
};
// A chosen path, the user's cancel, or the dialog's failure.
using PickAnswer = std::variant<std::filesystem::path, PickCancelled, PickFailed>;

// The receiving end: polled, it answers nothing yet, the answer, or that the
// dialog went away without answering. After the answer has been taken it
// reads as closed.
class PickReceiver {
 public:
  struct Empty {};
  struct Closed {};
  using Poll = std::variant<Empty, Closed, PickAnswer>;

  PickReceiver() = default;
  explicit PickReceiver(brem::Receiver<PickAnswer> rx) : rx_(std::move(rx)) {}

  Poll try_recv();

 private:
  brem::Receiver<PickAnswer> rx_;
  bool answered_ = false;
};

class PickRequest {
 public:
  enum class Kind : uint8_t { Save };

  // A save dialog with its title, the label of its accept button and the
  // file name it suggests.
  static PickRequest save(std::string title, std::string accept_label, std::string suggested_name);
  PickRequest filter(FileFilter filter) &&;
  PickRequest& filter(FileFilter filter) &;
  // The name of the thread the dialog runs on.
  PickRequest thread_name(std::string name) &&;
  PickRequest& thread_name(std::string name) &;

  // Starts the dialog on its thread and returns at once.
  PickReceiver send() const;

  Kind kind() const { return kind_; }
  const std::string& title() const { return title_; }
  const std::string& accept_label() const { return accept_label_; }
  const std::string& suggested_name() const { return suggested_name_; }
  const std::vector<FileFilter>& filters() const { return filters_; }
  const std::string& dialog_thread_name() const { return thread_name_; }

 private:
  Kind kind_ = Kind::Save;
  std::string title_, accept_label_, suggested_name_;
  std::vector<FileFilter> filters_;
  std::string thread_name_ = "brem-file-dialog";
};

namespace portal {

// Whatever shows the dialog. run() is called on the request's own thread and
// may block; none means it went away without an answer.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::optional<PickAnswer> run(const PickRequest& request) = 0;
  // Requests still waiting, and later ones, close without an answer.
  virtual void shut_down() {}
};

// The backend later requests go to (none: they fail at once). Thread-safe.
void set_backend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

// zenity or kdialog, whichever is on PATH (kdialog first on KDE); none when
// neither is.
std::shared_ptr<Backend> system_dialogs();

// The folder a save dialog starts in: $HOME, else the user's home from the
// password database, else the working folder.
std::filesystem::path home_folder();

// Answers handed in by code (automation's "pick" step, tests): each answers
// the oldest waiting request, or the next one to come.
class ScriptedBackend : public Backend {
 public:
  ScriptedBackend();
  ~ScriptedBackend() override;
  std::optional<PickAnswer> run(const PickRequest& request) override;

  // None answers by closing the dialog without an answer.
  void answer(std::optional<PickAnswer> answer);
  // Requests waiting for an answer.
  size_t waiting() const;
  void shut_down() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Owns the backend of a runtime's requests while the runtime lives: set as
// the process's backend when installed, shut down and unset when destroyed.
class PortalService : public FrameService {
 public:
  explicit PortalService(std::shared_ptr<Backend> backend);
  ~PortalService() override;
  PortalService(const PortalService&) = delete;
  PortalService& operator=(const PortalService&) = delete;

  const std::shared_ptr<Backend>& owned_backend() const { return backend_; }
  // The scripted backend of a headless run; nullptr otherwise.
  ScriptedBackend* scripted() const;

 private:
  std::shared_ptr<Backend> backend_;
};

}  // namespace portal
}  // namespace brem_ui

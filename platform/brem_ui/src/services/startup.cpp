/*
 * Builds a runnable application from its launch record: the app object, a document store and the
 * root widget, then a Runtime that takes over the three, and last the services registered on it. A
 * shared document that fails to open, or a missing view, ends the boot with an error text before a
 * Runtime exists. Services go in after the Runtime is made because which ones are added depends on
 * its store and on whether it is headless.
 */
#include "brem_ui/services/startup.hpp"

#include "brem_ui/core/runtime.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/services/action_host.hpp"
#include "brem_ui/services/command_palette.hpp"
#include "brem_ui/services/file_store.hpp"
#include "brem_ui/services/notice_bar.hpp"
#include "brem_ui/services/operation_tracker.hpp"
#include "brem_ui/services/portal.hpp"
#include "brem_ui/services/save_prompt.hpp"

namespace brem_ui {

void install_default_services(Runtime& runtime) {
  ActionService::install(runtime);
  runtime.add_service(std::make_shared<OperationTracker>());
  auto notices = std::make_shared<NoticeBar>();
  runtime.add_service(notices);
  // With another kind of store no persist service is added. The notice bar goes in as a plain
  // pointer, without a share of ownership.
  if (auto* file = dynamic_cast<persist::FileStore*>(&runtime.store()))
    runtime.add_service(std::make_shared<persist::PersistService>(*file, notices.get()));
  if (runtime.headless()) {
    // No desktop dialog may pop up in a headless run: automation answers.
    runtime.add_service(
        std::make_shared<portal::PortalService>(std::make_shared<portal::ScriptedBackend>()));
  } else if (auto dialogs = portal::system_dialogs()) {
    runtime.add_service(std::make_shared<portal::PortalService>(std::move(dialogs)));
  } else {
    // The prompt is registered twice: its backend answers the portal's requests, and the prompt is
    // a service in its own right.
    auto prompt = std::make_shared<SavePrompt>();
    runtime.add_service(std::make_shared<portal::PortalService>(prompt->backend()));
    runtime.add_service(prompt);
  }
  runtime.add_service(std::make_shared<CommandPalette>());
}

}  // namespace brem_ui

namespace brem_ui::detail {

Size default_window_size(const launch::LaunchRecord& record) {
  // Both sides must be positive, so a record answering 900 by 0 gets 1280 by 800.
  if (record.default_size) {
    auto [w, h] = record.default_size();
    if (w > 0 && h > 0) return {static_cast<double>(w), static_cast<double>(h)};
  }
  return {1280, 800};
}

brem::Expected<std::unique_ptr<Runtime>, std::string> boot(launch::LaunchRecord& record,
                                                           const launch::LaunchArgs& args,
                                                           const persist::Target& target,
                                                           RuntimeOptions options) {
  auto app = std::make_unique<launch::App>(record.app_id);
  if (record.setup) record.setup(*app);

  std::unique_ptr<persist::DocumentStore> store;
  bool wants_document = record.needs_document && record.needs_document();
  if (wants_document && record.persistence && !target.in_memory) {
    auto opened = record.persistence(target);
    // A failed open ends the boot. Falling through to the in-memory store would start an
    // application whose edits never reach the shared document.
    if (!opened) return brem::unexpected("cannot open the shared document: " + opened.error());
    store = std::move(*opened);
  }
  if (!store) store = persist::in_memory();

  std::unique_ptr<Widget> root;
  if (record.initial_view)
    root = record.initial_view(args);
  else if (record.app_factory)
    root = record.app_factory();
  // initial_view takes precedence: if it is set but returns null, app_factory is not tried.
  if (!root) return brem::unexpected(std::string("the application built no view"));

  auto runtime = std::make_unique<Runtime>(std::move(app), std::move(store), std::move(root),
                                           std::move(options));
  runtime->set_autosave(record.autosave != 0);
  install_default_services(*runtime);
  return runtime;
}

}  // namespace brem_ui::detail

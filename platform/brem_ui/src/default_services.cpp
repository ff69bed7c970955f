// The toolkit services every application gets; the launcher and the headless
// driver install them once the runtime is built. The order matters: services
// see events in this order (an open save prompt before the palette) and draw
// their overlays in it.
#include "brem_ui/action_host.hpp"
#include "brem_ui/document_file.hpp"
#include "brem_ui/notice.hpp"
#include "brem_ui/operations.hpp"
#include "brem_ui/palette.hpp"
#include "brem_ui/portal.hpp"
#include "brem_ui/runtime.hpp"
#include "brem_ui/save_prompt.hpp"

namespace brem_ui {

void install_default_services(Runtime& runtime) {
  ActionService::install(runtime);
  runtime.add_service(std::make_shared<OperationTracker>());
  auto notices = std::make_shared<NoticeBar>();
  runtime.add_service(notices);
  if (auto* file = dynamic_cast<persist::FileStore*>(&runtime.store()))
    runtime.add_service(std::make_shared<persist::PersistService>(*file, notices.get()));
  if (runtime.headless()) {
    // No desktop dialog may pop up in a headless run: automation answers.
    runtime.add_service(
        std::make_shared<portal::PortalService>(std::make_shared<portal::ScriptedBackend>()));
  } else if (auto dialogs = portal::system_dialogs()) {
    runtime.add_service(std::make_shared<portal::PortalService>(std::move(dialogs)));
  } else {
    auto prompt = std::make_shared<SavePrompt>();
    runtime.add_service(std::make_shared<portal::PortalService>(prompt->backend()));
    runtime.add_service(prompt);
  }
  runtime.add_service(std::make_shared<CommandPalette>());
}

}  // namespace brem_ui

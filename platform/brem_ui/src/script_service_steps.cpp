// Automation steps of the toolkit services (resources, search, invoke,
// operation, execute, dispatch, pick) are registered here by those services.
#include "brem_ui/script.hpp"

namespace brem_ui::script {

void register_service_steps(StepRegistry&) {}

}  // namespace brem_ui::script

#include "connection_form/connection_modal.hpp"

namespace cobble {

void ConnectionModal::open() {
  is_open = true;
  engine = EngineKind::Postgres;
}

}  // namespace cobble

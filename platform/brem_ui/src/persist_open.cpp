// The toolkit's default opener. Until the file-backed store is built, the
// document of a run lives in memory: nothing is read from or written to disk.
#include "brem_ui/persist.hpp"

namespace brem_ui::persist {

brem::Expected<std::unique_ptr<DocumentStore>, std::string> open(const Target&) {
  return in_memory();
}

}  // namespace brem_ui::persist

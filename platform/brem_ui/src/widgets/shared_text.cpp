#include "shared_text.hpp"

#include <map>
#include <memory>
#include <mutex>

namespace brem_ui::detail {

const TextRenderer& shared_text(const std::string& family) {
  // Renderers are never dropped: a widget may keep measuring with one for as
  // long as the process runs, and each holds only a font map and a cache.
  static std::mutex mu;
  static auto* renderers = new std::map<std::string, std::unique_ptr<TextRenderer>>();
  std::lock_guard lock(mu);
  auto it = renderers->find(family);
  if (it == renderers->end())
    it = renderers->emplace(family, std::make_unique<TextRenderer>(family)).first;
  return *it->second;
}

}  // namespace brem_ui::detail

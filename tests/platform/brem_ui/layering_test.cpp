// The toolkit's areas include only the areas below them, and SDL, Cairo,
// Pango and HarfBuzz appear only in the area that wraps them. The libraries' link
// dependencies catch most slips; this also catches a header-only include.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What each area may include of the toolkit; the launcher (files outside the
// area folders) may include everything.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"render", {"render"}},
    {"core", {"core", "render"}},
    {"widgets", {"widgets", "core", "render"}},
    {"services", {"services", "core", "render"}},
    {"sdl", {"sdl", "core", "render"}},
    {"atspi", {"atspi", "core", "render"}},
    {"automation", {"automation", "services", "core", "render"}},
};

// System headers that belong to one area only.
const std::map<std::string, std::string> kConfined = {
    {"SDL", "sdl"},
    {"cairo", "render"},
    {"pango", "render"},
    // HarfBuzz, which the text renderer measures with.
    {"hb.h", "render"},
    {"atk", "atspi"},
};

struct Include {
  std::string target;
  bool system;
};

std::vector<Include> includes_of(const fs::path& file) {
  std::vector<Include> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line.compare(p, 8, "#include") != 0) continue;
    size_t open = line.find_first_of("\"<", p + 8);
    if (open == std::string::npos) continue;
    char close = line[open] == '"' ? '"' : '>';
    size_t end = line.find(close, open + 1);
    if (end == std::string::npos) continue;
    out.push_back({line.substr(open + 1, end - open - 1), close == '>'});
  }
  return out;
}

// The area a toolkit file sits in ("" for the launcher), from its path under
// include/brem_ui/ or src/.
std::string area_of(const fs::path& relative) {
  auto it = relative.begin();
  if (it == relative.end()) return {};
  // include/brem_ui/<area>/... or src/<area>/...
  std::advance(it, *it == "include" ? 2 : 1);
  if (it == relative.end()) return {};
  std::string area = it->string();
  return kAllowed.count(area) ? area : std::string();
}

}  // namespace

TEST(Layering, AreasIncludeOnlyWhatLiesBelowThem) {
  const char* source = std::getenv("COBBLE_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  fs::path root = fs::path(source) / "platform" / "brem_ui";
  ASSERT_TRUE(fs::is_directory(root / "include" / "brem_ui"));
  size_t checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    fs::path ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    fs::path relative = fs::relative(entry.path(), root);
    std::string area = area_of(relative);
    ++checked;
    for (const Include& inc : includes_of(entry.path())) {
      if (inc.system) {
        for (const auto& [prefix, owner] : kConfined) {
          bool theirs = inc.target.rfind(prefix, 0) == 0 ||
                        inc.target.find("/" + prefix) != std::string::npos;
          if (!theirs) continue;
          EXPECT_EQ(area, owner) << relative << " includes <" << inc.target << ">";
        }
        continue;
      }
      if (area.empty() || inc.target.rfind("brem_ui/", 0) != 0) continue;
      std::string rest = inc.target.substr(8);
      size_t slash = rest.find('/');
      std::string to = slash == std::string::npos ? std::string() : rest.substr(0, slash);
      EXPECT_TRUE(kAllowed.at(area).count(to))
          << relative << " (" << area << ") includes \"" << inc.target << "\"";
    }
  }
  EXPECT_GT(checked, 50u);
}

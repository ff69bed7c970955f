// The layer order of the source tree, and a check that every #include of
// src/ and platform/ keeps to it. kLayers below states which folder may build
// on which, and each src/ folder's library links the same folders
// (src/<folder>/CMakeLists.txt): adding a folder, or letting one folder use
// another, means adding it to both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

struct Layer {
  std::string_view folder;
  // The folders it builds on directly; what those build on is allowed too.
  std::vector<std::string_view> builds_on;
};

// Platform below src/, and within each the lower layers first. The engines,
// the worker and the Session never reach the window: neither the root widget,
// its modules, nor the toolkit's window layer (platform/brem_ui).
const std::vector<Layer> kLayers = {
    {"platform/brem_base", {}},
    {"platform/docstore", {"platform/brem_base"}},
    {"platform/brem_actions", {"platform/docstore"}},
    {"platform/brem_ui", {"platform/brem_actions"}},

    {"src/records", {"platform/brem_base"}},
    {"src/cells", {"platform/brem_base"}},
    {"src/actions", {"src/records", "platform/brem_actions"}},
    {"src/doc", {"src/actions", "platform/docstore"}},
    {"src/engine_sqlite", {"src/records", "src/cells"}},
    // What a server engine's shared object offers the worker.
    {"src/engine_api", {"src/records", "src/cells"}},
    {"src/engine_pg", {"src/engine_api"}},
    {"src/engine_mysql", {"src/engine_api"}},
    // The server engines are opened at run time, through engine_api alone.
    {"src/worker", {"src/engine_sqlite", "src/engine_api"}},
    {"src/session", {"src/worker", "src/doc"}},
    {"src/csv_export", {"src/session"}},

    // The colours every window painter derives from the toolkit theme.
    {"src/palette", {"src/cells", "platform/brem_ui"}},
    // The window's modules read the Session and draw with the toolkit; none
    // uses another, the root widget composes them.
    {"src/search_index", {"src/session", "src/palette"}},
    {"src/grid", {"src/session", "src/palette"}},
    {"src/schema_tree", {"src/session", "src/palette"}},
    {"src/connection_form", {"src/session", "src/palette"}},
    {"src/structure_view", {"src/session", "src/palette"}},
    {"src/app",
     {"src/search_index", "src/grid", "src/schema_tree", "src/connection_form",
      "src/structure_view", "src/csv_export"}},
    // The operations are the root widget's own methods, kept in a folder of their own.
    {"src/operations", {"src/app"}},
    {"src/main", {"src/operations"}},
};

// Folder -> every folder it may include, itself included.
std::map<std::string, std::set<std::string>> allowed_includes() {
  std::map<std::string, std::set<std::string>> allowed;
  for (const Layer& layer : kLayers) {
    std::set<std::string>& reach = allowed[std::string(layer.folder)];
    reach.insert(std::string(layer.folder));
    for (std::string_view below : layer.builds_on) {
      // Lower layers come first, so `below` is complete; a name not yet seen
      // leaves an empty set here and is reported by TableIsALayerOrder.
      const auto& theirs = allowed[std::string(below)];
      reach.insert(theirs.begin(), theirs.end());
    }
  }
  return allowed;
}

// The folder (a kLayers name) holding `path`, relative to the tree's root.
std::string folder_of(const fs::path& relative) {
  auto it = relative.begin();
  if (it == relative.end()) return "";
  std::string top = it->string();
  if (++it == relative.end()) return "";
  return top + "/" + it->string();
}

// The quoted or bracketed name of an #include line; empty for other lines.
std::string included_name(const std::string& line, bool& quoted) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return "";
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return "";
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return "";
  quoted = line[i] == '"';
  const size_t end = line.find(quoted ? '"' : '>', i + 1);
  if (end == std::string::npos) return "";
  return line.substr(i + 1, end - i - 1);
}

// Every include of src/ and platform/ under `root` that the layer order does
// not allow, one "file:line: text" each.
std::vector<std::string> include_violations(const fs::path& root) {
  const auto allowed = allowed_includes();

  // Include roots: a platform library's include/<name>/ and each src/ folder.
  std::map<std::string, std::string> include_root;
  for (const auto& [folder, reach] : allowed) {
    const fs::path dir = root / folder;
    if (folder.starts_with("src/")) include_root[folder.substr(4)] = folder;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir / "include", ec))
      if (entry.is_directory()) include_root[entry.path().filename().string()] = folder;
  }

  std::vector<std::string> out;
  for (const char* top : {"src", "platform"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root / top, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& path = it->path();
      const std::string ext = path.extension().string();
      if (!it->is_regular_file() || (ext != ".hpp" && ext != ".cpp" && ext != ".h")) continue;
      const fs::path relative = path.lexically_relative(root);
      const std::string from = folder_of(relative);
      const auto reach = allowed.find(from);

      std::ifstream in(path);
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        bool quoted = false;
        const std::string name = included_name(line, quoted);
        if (name.empty()) continue;
        const std::string where = relative.string() + ":" + std::to_string(number) + ": ";
        if (reach == allowed.end()) {
          out.push_back(where + "folder " + from + " has no place in the layer order");
          break;
        }
        // A quoted name found beside the including file, or under its
        // library's private src/ folder, belongs to the folder it is found in.
        std::string to;
        std::optional<fs::path> found;
        if (quoted) {
          for (const fs::path& base : {path.parent_path(), root / from / "src"}) {
            if (fs::exists(base / name)) {
              found = base / name;
              break;
            }
          }
        }
        if (found) {
          to = folder_of(
              fs::weakly_canonical(*found).lexically_relative(fs::weakly_canonical(root)));
        } else {
          const auto r = include_root.find(name.substr(0, name.find('/')));
          if (r != include_root.end() && name.find('/') != std::string::npos) {
            to = r->second;
          } else if (quoted) {
            out.push_back(where + "\"" + name + "\" is neither beside it nor in a known folder");
            continue;
          } else {
            continue;  // a system or third-party header
          }
        }
        if (!reach->second.contains(to))
          out.push_back(where + from + " may not include " + to + " (\"" + name + "\")");
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

TEST(Layering, TableIsALayerOrder) {
  std::set<std::string_view> seen;
  for (const Layer& layer : kLayers) {
    for (std::string_view below : layer.builds_on)
      EXPECT_TRUE(seen.contains(below))
          << layer.folder << " builds on " << below << ", which must be listed above it";
    EXPECT_TRUE(seen.insert(layer.folder).second) << layer.folder << " is listed twice";
  }
  const auto allowed = allowed_includes();
  for (const char* low : {"src/records", "src/cells", "src/engine_sqlite", "src/engine_api",
                          "src/engine_pg", "src/engine_mysql", "src/worker", "src/session"}) {
    for (const char* window : {"platform/brem_ui", "src/app", "src/grid", "src/schema_tree",
                               "src/connection_form", "src/structure_view", "src/search_index"})
      EXPECT_FALSE(allowed.at(low).contains(window)) << low << " reaches " << window;
  }
  for (const auto& [folder, reach] : allowed) {
    if (!folder.starts_with("platform/")) continue;
    for (const std::string& to : reach)
      EXPECT_TRUE(to.starts_with("platform/")) << folder << " reaches " << to;
  }
}

TEST(Layering, EveryIncludeOfTheTreeKeepsTheOrder) {
  const char* source = std::getenv("COBBLE_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "COBBLE_SOURCE_DIR names the source tree";
  ASSERT_TRUE(fs::is_directory(fs::path(source) / "src"));
  const auto violations = include_violations(source);
  EXPECT_TRUE(violations.empty()) << joined(violations);
}

TEST(Layering, ForbiddenIncludesAreFound) {
  test_support::TempDir tree;
  auto put = [&](const std::string& file, const std::string& text) {
    fs::create_directories((tree.path() / file).parent_path());
    test_support::write_file(tree.path() / file, text);
  };
  put("platform/brem_base/include/brem/utf8.hpp", "#pragma once\n");
  put("platform/brem_ui/include/brem_ui/widgets/button.hpp", "#include \"brem/utf8.hpp\"\n");
  put("platform/brem_ui/src/boot.hpp", "#pragma once\n");
  put("platform/brem_ui/src/launch.cpp", "#include \"boot.hpp\"\n#include <SDL.h>\n");
  put("platform/brem_ui/src/text/shaping.hpp", "#pragma once\n");
  put("platform/brem_ui/src/render/raster.cpp", "#include \"text/shaping.hpp\"\n");
  put("platform/brem_base/src/bad.cpp", "#include \"session/session.hpp\"\n");
  put("src/session/session.hpp", "#include \"worker/worker.hpp\"\n#include <vector>\n");
  put("src/worker/worker.hpp",
      "#include \"cells/query_result.hpp\"\n"
      "// #include \"app/cobble_app.hpp\" is only a comment\n"
      "  #  include \"app/cobble_app.hpp\"\n");
  put("src/cells/query_result.hpp", "#include \"brem_ui/widgets/button.hpp\"\n");
  put("src/app/cobble_app.hpp", "#include \"grid/result_grid.hpp\"\n#include \"nowhere.hpp\"\n");
  put("src/grid/result_grid.hpp", "#include \"schema_tree/schema_tree.hpp\"\n");
  put("src/schema_tree/schema_tree.hpp", "#include \"session/session.hpp\"\n");
  put("src/newcomer/thing.cpp", "#include \"cells/query_result.hpp\"\n");

  EXPECT_EQ(include_violations(tree.path()),
            (std::vector<std::string>{
                "platform/brem_base/src/bad.cpp:1: platform/brem_base may not include "
                "src/session (\"session/session.hpp\")",
                "src/app/cobble_app.hpp:2: \"nowhere.hpp\" is neither beside it nor in a known "
                "folder",
                "src/cells/query_result.hpp:1: src/cells may not include platform/brem_ui "
                "(\"brem_ui/widgets/button.hpp\")",
                "src/grid/result_grid.hpp:1: src/grid may not include src/schema_tree "
                "(\"schema_tree/schema_tree.hpp\")",
                "src/newcomer/thing.cpp:1: folder src/newcomer has no place in the layer order",
                "src/worker/worker.hpp:3: src/worker may not include src/app "
                "(\"app/cobble_app.hpp\")",
            }));
}

}  // namespace

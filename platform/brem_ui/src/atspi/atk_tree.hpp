// The ATK objects that libatk-bridge exports over AT-SPI, kept in line with
// the snapshots the window thread hands over. One object per node, kept while
// the node keeps its key, so a screen reader holding on to a control keeps it
// across frames; every change is announced with the ATK signal the bridge turns
// into the AT-SPI event (children-changed, property-change, state-changed,
// text-changed, window activate).
//
// Threads: everything here, ATK's callbacks included, runs on the one thread
// that made the tree (the bridge thread). Actions are not performed here: they
// go to the sink, which hands them to the window thread.
#pragma once

#include <atk/atk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brem_ui/core/access.hpp"
#include "brem_ui/core/runtime.hpp"
#include "snapshot.hpp"

namespace brem_ui::atspi {

using ActionSink = std::function<void(const Target&, const SemanticAction&)>;

class AtkTree {
 public:
  AtkTree(std::string app_name, ActionSink sink);
  ~AtkTree();
  AtkTree(const AtkTree&) = delete;
  AtkTree& operator=(const AtkTree&) = delete;

  // The application: the object atk_get_root answers. Its one child is the window.
  AtkObject* root() const;
  // Brings the objects in line with `snapshot` and announces the differences.
  void apply(const Snapshot& snapshot);
  // Screen coordinates follow it; unknown, they equal window coordinates.
  void set_placement(std::optional<ScreenPlacement> placement);
  // The object of the first node, in tree order, whose accessible id is `id`.
  AtkObject* find(std::string_view id) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace brem_ui::atspi

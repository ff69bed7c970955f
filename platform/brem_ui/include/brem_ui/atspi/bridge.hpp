// Assistive technology's view of a window: a frame service that exports the
// runtime's accessibility tree over AT-SPI, as ATK objects that libatk-bridge
// puts on the desktop's accessibility bus. A screen reader reads the same
// tree automation's a11y step prints, and drives the window through the
// actions its nodes offer (press, expand, increment, focus, set value).
//
// Threads: ATK and its D-Bus connection run on a thread of the bridge's own,
// asleep in poll() while nobody asks anything, so an idle window still draws
// nothing and costs nothing. After each frame that changed the tree, the
// window thread hands that thread a snapshot, from which every query is
// answered: queries never draw frames. Actions come back the other way: they
// are queued, wake() brings a frame about, and the frame performs them as
// semantic actions (Runtime::semantic, or Runtime::perform for nodes with only
// a widget id) on the window thread.
#pragma once

#include <memory>

#include "brem_ui/core/runtime.hpp"

namespace brem_ui::atspi {

// The bridge for a window run, to add to its runtime. nullptr when the
// session has no D-Bus bus at all, when NO_AT_BRIDGE=1 asks for none, or when
// a bridge already ran in this process (ATK has one root per process).
// Whether the accessibility bus answers is found out on the bridge's thread;
// when it does not, the bridge says so in one line on stderr and stays idle.
std::shared_ptr<FrameService> start_bridge();

}  // namespace brem_ui::atspi

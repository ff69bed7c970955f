// Parts of the window the journeys drive that are still being built; a
// journey skips, saying what it waits for, where it reaches one of them.
#pragma once

namespace e2e {

// Clicks, the wheel and the keys of the window (tabs, Run, Snippets, headers,
// the navigator, the confirmation buttons).
inline constexpr bool kPointerInput = false;
// The window's accessibility tree: its ids, labels and states.
inline constexpr bool kAccessibility = true;
// The search index, its palette entries and the workspace resource.
inline constexpr bool kSearchIndex = true;

}  // namespace e2e

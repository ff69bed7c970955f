// The root widget: the one object that holds the window's whole state (the
// Session, the child widgets, the geometry of the last layout, the hit areas
// of the last painting, the navigator's animation and the few states that
// operations set). The toolkit drives it through the Widget protocol on its
// own thread, each frame; every operation on the Session is a method here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actions/cobble_operation.hpp"
#include "app/band_metrics.hpp"
#include "app/query_children.hpp"
#include "brem/uuid.hpp"
#include "brem_ui/core/time.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/services/action_host.hpp"
#include "brem_ui/services/portal.hpp"
#include "brem_ui/widgets/empty_state.hpp"
#include "brem_ui/widgets/flap.hpp"
#include "brem_ui/widgets/status_bubble.hpp"
#include "cells/query_result.hpp"
#include "connection_form/connection_modal.hpp"
#include "doc/shared_doc.hpp"
#include "grid/result_grid.hpp"
#include "records/records.hpp"
#include "schema_tree/schema_tree.hpp"
#include "search_index/search_indexer.hpp"
#include "search_index/search_registry.hpp"
#include "session/session.hpp"

namespace cobble {

// The user's choice for the navigator; None follows the window width.
enum class NavigatorOverride : uint8_t { None, Closed, Open };

// Which toolkit operation is being followed: a Connect or BrowseTable (the
// toolkit is told so when it ends) or any other variant.
enum class OperationState : uint8_t { None, ConnectOrBrowse, Other };

// Hit areas recorded while painting.
struct TabHit {
  WorkspaceTab tab = WorkspaceTab::Query;
  brem_ui::Rect rect;
};
struct RowHit {
  size_t position = 0;  // in the Session's connection list when it was painted
  // The connection painted there: another writer may change the list before
  // the click, and the click must act on what the user saw.
  brem::Uuid id;
  brem_ui::Rect rect;
};

// The positions [first, end) of the connection rows, listed from `list_top`
// 44 px apart and 40 px tall, that show at least in part inside `visible`.
std::pair<size_t, size_t> visible_connection_rows(double list_top, const brem_ui::Rect& visible,
                                                  size_t count);

struct DividerDrag {
  double start_y = 0;
  double start_height = 0;
};

// What the last reading of the document's connections depended on. While it
// holds, reading the list again would give the same records and leave the
// Session as it is, so a long list costs nothing in a frame that changed
// none of it (typing in the editor included).
struct ConnectionsSeen {
  uint64_t document = 0;  // the document's stamp
  docstore::ObjId list;
  uint64_t list_revision = 0;  // the latest write to the list or below it
  std::optional<brem::Uuid> pending_connect;
  size_t passwords = 0;  // an unlisted one would be dropped by the next reading
  bool operator==(const ConnectionsSeen&) const = default;
};

// What layout_changed() compares from one call to the next.
struct LayoutSnapshot {
  bool no_connections = false;
  bool resize_menu_open = false;  // counted on the Query tab only
  WorkspaceTab tab = WorkspaceTab::Query;
  bool operator==(const LayoutSnapshot&) const = default;
};

inline constexpr double kNavigatorBreakpoint = 820;

// The confirmation's buttons, to assistive technology and automation.
inline constexpr std::string_view kConfirmRunId = "db.confirmation.run";
inline constexpr std::string_view kConfirmCancelId = "db.confirmation.cancel";

// What the toolkit records as the resource a dispatched DbAction concerns.
inline constexpr std::string_view kDatabaseResourceType = "dev.cobble.database";
inline constexpr std::string_view kDatabaseResourceLabel = "Database";

class CobbleApp final : public brem_ui::Widget {
 public:
  CobbleApp(Session session, bool demo);
  CobbleApp(const CobbleApp&) = delete;
  CobbleApp& operator=(const CobbleApp&) = delete;

  // --- start modes (src/main) ---

  // The document-backed workspace: a fresh Session, connections from the document.
  static std::unique_ptr<CobbleApp> new_empty();
  // The demo workspace: the sample connected, the default query run, the
  // environment's overrides applied.
  static std::unique_ptr<CobbleApp> new_demo();
  // Keeps the status bubble shown from the start, for as long as the window lives.
  void poke_status_bubble();
  // Starts the window with a destructive statement waiting for confirmation.
  void show_demo_confirmation();

  // --- operations (src/operations) ---

  // The editor's text through the destructive-statement gate: run at once,
  // or parked as the pending confirmation.
  void request_run();
  // Runs a text without the gate; failures land in the status.
  void run_sql(std::string sql);
  // Executes one operation against the current state; the answer is the
  // failure text, none on success.
  std::optional<std::string> perform_operation(CobbleOperation operation);
  // A connection saved in the form, its password filled in.
  void add_connection(ConnectionConfig record, const brem_ui::ActionContext& context);
  // The connection at `position` of the Session's list; nothing when there is none.
  void remove_connection(size_t position, const brem_ui::ActionContext& context);
  // Parks a copy of the current result and asks the file portal where to save
  // it; the failure text when the result may not be exported.
  std::optional<std::string> start_csv_export(const brem::Uuid& connection_id,
                                              uint64_t result_generation);
  // Takes the portal's answer when it has arrived and writes the file; does
  // nothing while the destination is still being chosen.
  void finish_csv_export();

  // --- status line ---

  std::string status_line() const;

  // --- layout (app_layout.cpp) ---

  // Places every part of the window inside `bounds_rect`, with the stored
  // band metrics and the navigator's current reveal.
  void layout();
  // Carries out the divider's request and the resize menu's choice.
  void apply_query_height_requests();
  // A manual height is the user's; an automatic one follows the editor's text.
  void set_query_height(bool manual, double height);
  // Grows (or, negative, shrinks) the editor from the height it has now.
  void adjust_query_height(double delta);
  void open_resize_menu();
  // Switches the workspace tab; entering Data asks for the selected table's page.
  void set_tab(WorkspaceTab tab);

  // Narrower than the breakpoint: the navigator slides over the content.
  bool is_narrow() const { return bounds_rect.width() < kNavigatorBreakpoint; }
  // 1.0 when the navigator should end up open, 0.0 when closed.
  double navigator_target() const;
  // The navigator's state as the toolkit's flap reads it.
  brem_ui::FlapState navigator_flap() const;
  // Flips the navigator from what it shows now (the override, else the
  // automatic rule for `narrow`) into an override.
  void toggle_navigator(bool narrow);
  // Whether the navigator's rows can be clicked.
  bool navigator_revealed() const;
  // Whether the top bar offers the navigator toggle.
  bool shows_navigator_toggle() const;
  // The band heights layout uses.
  BandMetrics band_metrics() const;
  // Stores measured band heights; when any differs from the stored ones all
  // five are stored and layout runs at once. Answers whether they changed.
  bool update_band_metrics(const BandMetrics& measured);

  // --- input ---

  // Command shortcuts (Control or Super held); answers whether it was one.
  bool handle_shortcut(const brem_ui::KeyEvent& key, const brem_ui::Modifiers& modifiers);

  // --- Widget ---

  std::string_view type_name() const override { return "cobble::app::CobbleApp"; }
  std::string_view widget_name() const override { return "CobbleApp"; }
  void sync_document(docstore::Document& document) override;
  brem_ui::NodeId build_layout(brem_ui::LayoutTree& tree) override;
  brem_ui::Size measure(brem_ui::KnownDimensions known, brem_ui::AvailableSpace width,
                        brem_ui::AvailableSpace height) override;
  void apply_layout(brem_ui::LayoutTree& tree, brem_ui::NodeId node,
                    brem_ui::Point origin) override;
  void draw(brem_ui::Scene& scene, const brem_ui::Affine& transform, brem_ui::TextRenderer& text,
            const brem_ui::Theme& theme, brem_ui::FrameCtx& frame) override;
  void handle_event(const brem_ui::Event& event, brem_ui::EventCtx& ctx) override;
  std::vector<brem_ui::Widget*> children() override;
  std::vector<const brem_ui::Widget*> children() const override;
  std::vector<brem_ui::ControlAction> control_action_ids() const override;
  brem_ui::Rect bounds() const override { return bounds_rect; }
  std::optional<brem_ui::CursorShape> cursor_shape(brem_ui::Point pointer) const override;
  bool is_focused() const override;
  std::optional<brem_ui::Rect> ime_cursor_rect() const override;
  // The open form's dialog alone; none without connections; otherwise the
  // workspace. The divider and the resize menu add their own nodes to it.
  std::optional<brem_ui::AccessNode> accessibility() const override;
  bool perform_action(brem_ui::ActionKind) override { return false; }
  // Acts on the control whose node carries `id`; true when it was done.
  bool perform_semantic_action(std::string_view id, const brem_ui::SemanticAction& action,
                               docstore::Document& document) override;
  std::optional<brem_ui::TextInputKind> text_input_kind() const override;
  bool needs_commit() const override { return editor.code.needs_commit(); }
  void reset_editor_state(brem_ui::EditorResetScope scope) override;
  std::optional<brem_ui::EditorState> get_state() const override;
  void set_state(const brem_ui::EditorState& state) override;
  std::optional<brem_ui::TextReview> text_review() const override;
  std::optional<brem_ui::PendingRequest> take_pending_request() override {
    return action_host.take_pending_request();
  }
  std::vector<brem_actions::OperationBinding> operation_bindings() const override;
  brem_actions::ExecuteOutcome execute_operation(brem_actions::ExecutionMode mode,
                                                 std::string_view address,
                                                 std::string_view payload) override;
  brem_actions::StartOutcome start_operation(const brem_actions::InvocationId& id,
                                             brem_actions::ExecutionMode mode,
                                             std::string_view address,
                                             std::string_view payload) override;
  brem_actions::PollOutcome poll_operation(const brem_actions::InvocationId& id,
                                           bool cancel_requested) override;
  bool captures_input() const override;
  bool needs_frame() const override;
  bool layout_changed() override;
  bool wants_document_sync() const override { return true; }
  bool exposes_accessibility() const override { return true; }
  void visit_editors(const std::function<void(brem_ui::CodeEditor&)>&) override {}

  // --- action resources and search (app_search.cpp) ---

  std::vector<brem_actions::ActionResource> action_resources(
      const docstore::Document& document) override;
  std::optional<brem_ui::ResourcePage> action_resources_if(const docstore::Document& document,
                                                           const brem_ui::ResourceFilter& filter,
                                                           size_t start, size_t count) override;
  std::optional<brem_actions::ActionResource> resource_by_id(const docstore::Document& document,
                                                             std::string_view id) override;
  std::vector<std::shared_ptr<brem_ui::SearchProvider>> search_providers() override;
  // Last step of each synchronisation: asks for the search index to be
  // republished when what it shows changed, and shows a refused publication's
  // failure.
  void refresh_search(const docstore::Document& document);

  // --- model and children ---

  QueryEditorChild editor;
  Session session;
  bool demo;
  brem_ui::EmptyState empty_state;
  brem_ui::ActionHost action_host;  // DbActions on their way to the toolkit
  QueryResizeMenu resize_menu;
  QueryDivider divider;
  ResultGrid query_grid;
  ResultGrid data_grid;
  SchemaTree schema_tree;
  ConnectionModal connection_form;
  brem_ui::time::Instant last_frame_instant;
  brem_ui::StatusBubble status_bubble;
  bool status_bubble_forced = false;  // the bubble stays in its hovered state
  std::string status_line_cache;      // the status line last shown in the bubble
  // Ids of document entries without a valid id of their own, stable for the
  // life of the window.
  FreshConnectionIds fresh_connection_ids;
  std::optional<ConnectionsSeen> connections_seen;
  // The search index, shared with the search providers handed to the toolkit.
  std::shared_ptr<SearchRegistry> search_registry = SearchRegistry::create();
  // Builds and publishes the index off the window thread; tests and
  // benchmarks wait for a publication with its wait_idle.
  SearchIndexer search_indexer{search_registry};

  // --- window states set by input and operations ---

  std::optional<std::string> pending_confirmation;  // SQL parked by the gate, as typed
  std::optional<brem::Uuid> pending_connect;        // saved from the form, not listed yet
  bool seeded_editor = false;                       // the first synchronisation happened
  bool query_height_manual = false;
  double query_height = 0;  // at least 0
  std::optional<DividerDrag> divider_drag;
  std::optional<size_t> hovered_connection;
  bool run_hovered = false;
  bool snippets_open = false;
  brem_ui::Point pointer;                        // last pointer position, logical pixels
  std::optional<QueryResult> csv_export_result;  // parked while its destination is chosen
  std::optional<brem_ui::PickReceiver> csv_pick;
  brem_actions::InvocationId tracked_operation;
  OperationState operation_state = OperationState::None;

  // --- navigator ---

  double navigator_reveal = 1.0;
  NavigatorOverride navigator_override = NavigatorOverride::None;
  bool navigator_auto_open = true;
  std::optional<bool> navigator_was_narrow;  // true: the last layout was narrow

  // --- geometry of the last layout ---

  brem_ui::Rect bounds_rect;
  brem_ui::Rect navigator_rect, content_rect, scrim_rect, toolbar_rect, editor_rect, divider_rect,
      results_header_rect, results_rect;
  double top_bar_height = 38;
  double toolbar_height = 40;
  double results_header_height = 26;
  double control_height = 26;
  double band_gap = 6;
  bool editor_width_changed = false;

  // --- recorded while painting ---

  std::vector<TabHit> tab_hits;
  std::vector<RowHit> connection_row_hits;
  std::vector<RowHit> remove_button_hits;
  brem_ui::Rect navigator_toggle_rect, confirm_card_rect, confirm_run_rect, confirm_cancel_rect,
      run_button_rect, snippets_button_rect, new_connection_rect;
  std::optional<uint64_t> query_grid_fitted, data_grid_fitted;
  // The results header's status as this frame paints it, wrapped to the
  // header's width, and the height its lines after the first add to the header.
  std::vector<std::string> results_status_lines;
  double results_status_extra = 0;

  // --- layout bookkeeping ---

  std::optional<brem_ui::NodeId> root_node, editor_node, divider_node, resize_menu_node,
      empty_state_node;
  std::optional<LayoutSnapshot> layout_snapshot;

 private:
  // --- the document-backed workspace's connection list ---

  // Reads the document's connections into the Session and connects the one
  // saved from the form once listed; nothing when nothing they depend on changed.
  void sync_document_connections(const docstore::Document& doc);
  // What a reading now would depend on; none when a reading must happen.
  std::optional<ConnectionsSeen> connections_now(const docstore::Document& doc) const;

  // --- semantic actions (app_semantic.cpp) ---

  // "db.connection.remove:", "db.connection:", "db.schema:" and "db.table:"
  // ids, tried in this order.
  bool perform_argument_action(std::string_view id, const brem_ui::SemanticAction& action,
                               docstore::Document& document);
  // The buttons, the navigator toggle, the editor and the tabs.
  bool perform_control_action(std::string_view id, const brem_ui::SemanticAction& action,
                              docstore::Document& document);

  // --- the accessibility tree (app_access.cpp) ---

  // `visible`: the part of the navigator on screen, which holds their bounds.
  std::vector<brem_ui::AccessNode> connection_nodes(const brem_ui::Rect& visible) const;
  std::vector<brem_ui::AccessNode> tab_nodes() const;
  brem_ui::AccessNode workspace_node() const;
  // The pending confirmation: an alert that has the focus in the tree.
  brem_ui::AccessNode confirmation_node() const;

  // --- the connection form's share of the hooks (app_form.cpp) ---

  // While the form is open it takes every event; a saved record is added.
  void handle_form_event(const brem_ui::Event& event, brem_ui::EventCtx& ctx);
  // The form's answers to the platform's text-input questions while it is open.
  std::optional<brem_ui::TextInputKind> form_text_input_kind() const;
  std::optional<brem_ui::Rect> form_ime_cursor_rect() const;
  std::optional<brem_ui::CursorShape> form_cursor_shape(brem_ui::Point pointer) const;

  bool on_query_tab_with_connections() const {
    return !session.connections.empty() && session.tab == WorkspaceTab::Query;
  }

  // --- input, in the order handle_event tries them (app_input.cpp) ---

  // Pointer position and the hover states that follow it.
  void track_pointer(const brem_ui::PointerMoved& moved, const brem_ui::EventCtx& ctx);
  // Whether the sliding navigator or its shade is painted over `p`, so that
  // nothing of the content below takes the pointer there.
  bool navigator_covers(brem_ui::Point p) const;
  // Whether a press at `p` reaches the divider: nothing painted over it there.
  bool divider_under(brem_ui::Point p) const;
  // Drags and presses on the divider; answers whether the event was its.
  bool handle_divider_pointer(const brem_ui::Event& event, brem_ui::EventCtx& ctx);
  // The click targets of the last painted frame, first hit wins.
  void press_primary(brem_ui::EventCtx& ctx);
  bool press_navigator_list(brem_ui::Point p, brem_ui::EventCtx& ctx);
  bool press_query_tab(brem_ui::Point p, brem_ui::EventCtx& ctx);
  void press_schema_tree(const TreeHit& hit);
  // Releases the parked statement, without a second test.
  void run_pending_confirmation();
  void press_key(const brem_ui::KeyEvent& key, brem_ui::EventCtx& ctx);
  void turn_wheel(const brem_ui::Wheel& wheel, brem_ui::EventCtx& ctx);

  // --- painting, in frame order (app_paint.cpp, app_paint_navigator.cpp) ---

  void fit_grids(const brem_ui::TextRenderer& text);
  // Wraps the results header's status; a change of its height lays the
  // window out again before anything is painted.
  void fit_results_status(const brem_ui::TextRenderer& text);
  void draw_top_bar(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                    const brem_ui::TextRenderer& text, const brem_ui::Theme& theme);
  void draw_data_tab(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                     const brem_ui::TextRenderer& text, const brem_ui::Theme& theme);
  void draw_structure_tab(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                          const brem_ui::TextRenderer& text, const brem_ui::Theme& theme);
  void draw_query_tab(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                      brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                      brem_ui::FrameCtx& frame);
  void draw_results_status(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                           const brem_ui::TextRenderer& text, const brem_ui::Theme& theme);
  void draw_snippet_list(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                         const brem_ui::TextRenderer& text, const brem_ui::Theme& theme);
  void draw_navigator(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                      const brem_ui::TextRenderer& text, const brem_ui::Theme& theme);
  void draw_navigator_toggle(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                             const brem_ui::Theme& theme);
  void draw_status_bubble(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                          const brem_ui::TextRenderer& text, const brem_ui::Theme& theme);
  void draw_confirmation(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                         const brem_ui::TextRenderer& text, const brem_ui::Theme& theme);
};

}  // namespace cobble

#include "brem_ui/atspi/bridge.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "atk_tree.hpp"
#include "brem_ui/core/launch_record.hpp"
#include "brem_ui/core/wake.hpp"
#include "snapshot.hpp"

namespace brem_ui::atspi {

namespace {

// ---- what ATK asks of the toolkit -----------------------------------------------

// The tree atk_get_root answers: set, read and cleared on the bridge thread.
AtkTree* g_tree = nullptr;

AtkObject* process_root() {
  return g_tree ? g_tree->root() : nullptr;
}
const gchar* toolkit_name() {
  return "brem_ui";
}
const gchar* toolkit_version() {
  return "1";
}

void install_util() {
  // The class stays referenced: ATK looks these up for the life of the process.
  auto* k = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  k->get_root = process_root;
  k->get_toolkit_name = toolkit_name;
  k->get_toolkit_version = toolkit_version;
}

// ---- finding the accessibility bus ----------------------------------------------

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Whether the session has a D-Bus bus, without starting one: GLib and
// libdbus would otherwise autolaunch a daemon for a session that has none.
bool session_bus_present() {
  if (env_set("AT_SPI_BUS_ADDRESS") || env_set("DBUS_SESSION_BUS_ADDRESS")) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Asks the session bus for the accessibility bus, which starts it (and the
// registry) when the desktop has not yet. Blocks until answered or cancelled.
bool accessibility_bus_answers(GCancellable* cancel, std::string* why) {
  if (env_set("AT_SPI_BUS_ADDRESS")) return true;
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancel, &error);
  GDBusConnection* bus = nullptr;
  if (address)
    bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel, &error);
  g_free(address);
  GVariant* reply = nullptr;
  if (bus)
    reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                        "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                        G_DBUS_CALL_FLAGS_NONE, G_MAXINT, cancel, &error);
  bool ok = false;
  if (reply) {
    const gchar* a11y = nullptr;
    g_variant_get(reply, "(&s)", &a11y);
    ok = a11y && *a11y;
    if (!ok) *why = "the session answered no address";
    g_variant_unref(reply);
  } else if (error) {
    *why = error->message;
  }
  if (error) g_error_free(error);
  if (bus) g_object_unref(bus);
  return ok;
}

// ---- the bridge ----------------------------------------------------------------------

class Bridge : public FrameService {
 public:
  explicit Bridge(std::string app_name)
      : app_name_(std::move(app_name)),
        cancel_(g_cancellable_new()),
        loop_(g_main_loop_new(nullptr, FALSE)) {}

  ~Bridge() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    g_cancellable_cancel(cancel_);
    // Quits the loop once it runs; run() checks stopping_ before starting it.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, nullptr);
    if (thread_.joinable()) thread_.join();
    // Sources the loop never ran would call into a bridge that is gone.
    g_source_destroy(quit);
    g_source_unref(quit);
    if (idle_) g_source_remove(idle_);
    g_main_loop_unref(loop_);
    g_object_unref(cancel_);
  }

  void start() {
    thread_ = std::thread([this] { run(); });
  }

  // Frame step 3: what assistive technology asked for since the last frame.
  void poll(Runtime& rt) override {
    std::vector<std::pair<Target, SemanticAction>> todo;
    {
      std::lock_guard lock(mu_);
      todo.swap(actions_);
      has_actions_ = false;
    }
    for (auto& [target, action] : todo) {
      if (target.kind == Target::Kind::Semantic)
        rt.semantic(target.id, action);
      else if (target.kind == Target::Kind::Widget)
        if (auto kind = action.kind()) rt.perform(target.id, *kind);
    }
  }

  void after_frame(Runtime& rt) override {
    if (state_ == State::Off) return;
    Snapshot s = take_snapshot(rt.access_tree(), rt.app().window_title(), rt.window_focused(),
                               rt.window_size());
    if (last_ && *last_ == s) return;
    last_ = s;
    std::lock_guard lock(mu_);
    pending_ = std::move(s);
    schedule_locked();
  }

  void placement_changed(Runtime& rt) override {
    if (state_ == State::Off) return;
    std::lock_guard lock(mu_);
    pending_placement_ = rt.screen_placement();
    schedule_locked();
  }

  bool needs_frame(const Runtime&) const override { return has_actions_; }

 private:
  enum class State { Starting, Live, Off };

  // Bridge thread.
  void run() {
    std::string why;
    if (!accessibility_bus_answers(cancel_, &why)) {
      if (!g_cancellable_is_cancelled(cancel_))
        std::fprintf(stderr,
                     "brem_ui: no accessibility bus, so screen readers cannot read "
                     "this window (%s)\n",
                     why.c_str());
      state_ = State::Off;
      return;
    }
    // From here this thread owns GLib's default main context: libatk-bridge
    // serves its D-Bus connection there, and nothing else in the program uses it.
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) {
      state_ = State::Off;
      return;
    }
    tree_ = std::make_unique<AtkTree>(
        app_name_, [this](const Target& t, const SemanticAction& a) { queue_action(t, a); });
    g_tree = tree_.get();
    install_util();
    hand_over();  // the first question may come as soon as the bridge registers
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
      std::fprintf(stderr, "brem_ui: the accessibility bridge did not start\n");
      state_ = State::Off;
    } else {
      state_ = State::Live;
      bool stop;
      {
        std::lock_guard lock(mu_);
        stop = stopping_;
      }
      if (!stop) g_main_loop_run(loop_);
      atk_bridge_adaptor_cleanup();
    }
    g_tree = nullptr;
    tree_.reset();
    g_main_context_release(context);
  }

  // Window thread, with mu_ held: the bridge thread applies what is pending
  // when its loop next turns (at once, when it is asleep in poll()).
  void schedule_locked() {
    if (idle_ || stopping_) return;
    idle_ = g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<Bridge*>(self)->hand_over();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Bridge thread.
  void hand_over() {
    std::optional<Snapshot> snapshot;
    std::optional<std::optional<ScreenPlacement>> placement;
    {
      std::lock_guard lock(mu_);
      snapshot.swap(pending_);
      placement.swap(pending_placement_);
      idle_ = 0;
    }
    if (placement) tree_->set_placement(*placement);
    if (snapshot) tree_->apply(*snapshot);
  }

  // Bridge thread, from an ATK callback.
  void queue_action(const Target& target, const SemanticAction& action) {
    {
      std::lock_guard lock(mu_);
      actions_.emplace_back(target, action);
      has_actions_ = true;
    }
    wake();
  }

  const std::string app_name_;
  GCancellable* const cancel_;
  GMainLoop* const loop_;
  std::thread thread_;
  std::atomic<State> state_{State::Starting};
  std::unique_ptr<AtkTree> tree_;  // bridge thread
  std::optional<Snapshot> last_;   // window thread: the last snapshot handed over

  std::mutex mu_;
  bool stopping_ = false;                                            // mu_
  guint idle_ = 0;                                                   // mu_
  std::optional<Snapshot> pending_;                                  // mu_
  std::optional<std::optional<ScreenPlacement>> pending_placement_;  // mu_
  std::vector<std::pair<Target, SemanticAction>> actions_;           // mu_
  std::atomic<bool> has_actions_{false};
};

}  // namespace

std::shared_ptr<FrameService> start_bridge() {
  if (const char* no = std::getenv("NO_AT_BRIDGE"); no && std::atoi(no) == 1) return nullptr;
  if (!session_bus_present()) return nullptr;
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return nullptr;
  auto bridge = std::make_shared<Bridge>(program_invocation_short_name);
  bridge->start();
  return bridge;
}

}  // namespace brem_ui::atspi

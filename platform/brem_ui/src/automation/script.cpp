/*
 * Drives a headless app from a script with one JSON object per line, and writes one JSON line for
 * each step it runs. A registry maps step names to functions; register_core_steps fills in the
 * built-in ones, which check their arguments and call the driver. run parses the whole script
 * before its first step, while run_stream parses and runs line by line. Both settle the driver
 * first and then hand each step to run_step, which looks it up, runs it, settles again if the step
 * asks for that, and reports. The steps of one run share a StepContext, through which "quit" ends
 * the loop.
 */
#include "brem_ui/automation/script.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>
#include <thread>

#include "brem/utf8.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/core/access_json.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/services/action_host.hpp"

namespace brem_ui::script {

// Adding a name again replaces the earlier step. default_registry adds the core steps first, so a
// service step of the same name would win.
void StepRegistry::add(std::string name, StepFn run, bool settle_after) {
  steps_[std::move(name)] = StepInfo{std::move(run), settle_after};
}

// Null for an unknown name. The pointer leads into steps_, so it must not outlive the registry.
const StepInfo* StepRegistry::find(std::string_view name) const {
  auto it = steps_.find(name);
  return it == steps_.end() ? nullptr : &it->second;
}

StepRegistry default_registry() {
  StepRegistry r;
  register_core_steps(r);
  register_service_steps(r);
  return r;
}

// Takes exactly two numbers, whole or not, such as [10, 20.5]. Sizes and wheel distances are read
// with it too, and those callers put their own message in place of this one.
brem::Expected<Point, std::string> read_point(const Json& v) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    return brem::unexpected(std::string("a position is [x, y]"));
  return Point{v[0].get<double>(), v[1].get<double>()};
}

namespace {

using brem::unexpected;

// The time that passes between two frames, about 60 frames a second.
constexpr auto kFrameStep = std::chrono::milliseconds(16);

// An indent of -1 keeps the value on one line, which output of one object per line depends on. The
// replace handler puts U+FFFD where bytes are not UTF-8; the default one would throw.
std::string to_text(const Json& j) {
  // Texts the program drew may hold anything; the output stays valid JSON.
  return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string color_hex(Color c) {
  auto v = c.to_rgba8();
  // Exactly enough: "#", eight hex digits and the closing NUL.
  char buf[10];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", v[0], v[1], v[2], v[3]);
  return buf;
}

brem::Expected<Modifiers, std::string> read_mods(const Json& arg) {
  Modifiers m;
  // No "mods" means no modifiers. The contains check has to come first, since [] on a const Json
  // must not be given a missing key.
  if (!arg.is_object() || !arg.contains("mods")) return m;
  const Json& mods = arg["mods"];
  if (!mods.is_array()) return unexpected(std::string("\"mods\" is a list"));
  for (const Json& x : mods) {
    // An entry that is not a string becomes an empty one, matches no name and so ends in the error
    // below.
    std::string s = x.is_string() ? x.get<std::string>() : std::string();
    if (s == "ctrl")
      m.control = true;
    else if (s == "shift")
      m.shift = true;
    else if (s == "alt")
      m.alt = true;
    else if (s == "super")
      m.super = true;
    else
      return unexpected("unknown modifier " + to_text(x) + " (ctrl, shift, alt, super)");
  }
  return m;
}

brem::Expected<PointerButton, std::string> read_button(const Json& arg) {
  // Without a "button" the primary one is meant, so {"click": {"at": [5, 5]}} is complete.
  if (!arg.is_object() || !arg.contains("button")) return PointerButton::Primary;
  const Json& b = arg["button"];
  if (b == "primary") return PointerButton::Primary;
  if (b == "secondary") return PointerButton::Secondary;
  if (b == "middle") return PointerButton::Middle;
  return unexpected("unknown button " + to_text(b) + " (primary, secondary)");
}

// The "at" member, when there is one.
brem::Expected<std::optional<Point>, std::string> read_at(const Json& arg, bool required) {
  // There are three results: an error, success without a point, and a point. That is why callers
  // write **at, once for the result and once for the optional; with `required` set, success
  // implies a point.
  if (!arg.is_object() || !arg.contains("at")) {
    if (required) return unexpected(std::string("missing \"at\": [x, y]"));
    return std::optional<Point>();
  }
  auto p = read_point(arg["at"]);
  if (!p) return unexpected(p.error());
  return std::optional<Point>(*p);
}

brem::Expected<uint64_t, std::string> read_count(const Json& arg, const char* what) {
  // A whole number written as 3.0 is refused too, because JSON parsing makes it a float.
  if (!arg.is_number_integer() || arg.get<int64_t>() < 0)
    return unexpected(std::string(what) + " wants a count");
  return arg.get<uint64_t>();
}

Json consumed(bool c) {
  return Json{{"consumed", c}};
}

Json node_or_null(const std::optional<AccessNode>& n) {
  return n ? Json(access_to_json(*n)) : Json(nullptr);
}

}  // namespace

// A step returns an object, whose members run_step copies into the output line, or a message
// saying why it failed. The trailing false on "settle", "frames", "sleep_ms" and "quit" turns off
// the settling that would otherwise follow and blur what they do.
void register_core_steps(StepRegistry& r) {
  r.add(
      "settle",
      [](StepContext& ctx, const Json& arg) -> StepResult {
        // The limit in real milliseconds when the step names none; the run's own settle budget is
        // not used here. The frame count passed below is unlimited, so only time can cut the
        // settling short.
        int64_t max_ms = 10000;
        if (arg.is_object() && arg.contains("max_ms")) {
          if (!arg["max_ms"].is_number_integer() || arg["max_ms"].get<int64_t>() < 0)
            return unexpected(std::string("\"max_ms\" wants a count"));
          max_ms = arg["max_ms"].get<int64_t>();
        }
        size_t n = ctx.driver.settle(std::numeric_limits<size_t>::max(), kFrameStep,
                                     std::chrono::milliseconds(max_ms));
        if (!ctx.driver.settled()) return unexpected(std::string("did not settle"));
        return Json{{"frames", n}};
      },
      false);

  r.add(
      "frames",
      [](StepContext& ctx, const Json& arg) -> StepResult {
        auto n = read_count(arg, "frames");
        if (!n) return unexpected(n.error());
        for (uint64_t i = 0; i < *n; ++i) {
          // Time moves between frames, not before the first: {"frames": 3} draws three and
          // advances 32 ms.
          if (i > 0) ctx.driver.advance(kFrameStep);
          ctx.driver.frame();
        }
        return Json::object();
      },
      false);

  r.add(
      "sleep_ms",
      [](StepContext& ctx, const Json& arg) -> StepResult {
        auto n = read_count(arg, "sleep_ms");
        if (!n) return unexpected(n.error());
        // The real sleep gives worker threads time to finish; the virtual clock, if there is one,
        // then moves by the same amount so that the app sees the time pass. No frame is drawn
        // here.
        std::this_thread::sleep_for(std::chrono::milliseconds(*n));
        if (ctx.driver.clock()) ctx.driver.clock()->advance(std::chrono::milliseconds(*n));
        return Json::object();
      },
      false);

  r.add("key", [](StepContext& ctx, const Json& arg) -> StepResult {
    if (!arg.is_object() || !arg.contains("key") || !arg["key"].is_string())
      return unexpected(std::string("missing \"key\""));
    auto k = parse_key_name(arg["key"].get<std::string>());
    if (!k || *k == NamedKey::Other) return unexpected("unknown key " + to_text(arg["key"]));
    auto m = read_mods(arg);
    if (!m) return unexpected(m.error());
    return consumed(ctx.driver.key(*k, *m));
  });

  r.add("char", [](StepContext& ctx, const Json& arg) -> StepResult {
    // The empty check guards against a key press with no character. A longer text is passed on
    // whole as one key; "type" is the step that splits a text.
    if (!arg.is_object() || !arg.contains("char") || !arg["char"].is_string() ||
        arg["char"].get<std::string>().empty())
      return unexpected(std::string("missing \"char\""));
    auto m = read_mods(arg);
    if (!m) return unexpected(m.error());
    return consumed(ctx.driver.key_char(arg["char"].get<std::string>(), *m));
  });

  r.add("type", [](StepContext& ctx, const Json& arg) -> StepResult {
    // The argument is the text itself: {"type": "hi"} sends two text events and no key events.
    if (!arg.is_string()) return unexpected(std::string("type wants a text"));
    ctx.driver.type(arg.get<std::string>());
    return Json::object();
  });

  r.add("move", [](StepContext& ctx, const Json& arg) -> StepResult {
    auto at = read_at(arg, true);
    if (!at) return unexpected(at.error());
    return consumed(ctx.driver.move(**at));
  });

  r.add("click", [](StepContext& ctx, const Json& arg) -> StepResult {
    auto at = read_at(arg, true);
    if (!at) return unexpected(at.error());
    auto b = read_button(arg);
    if (!b) return unexpected(b.error());
    return consumed(ctx.driver.click(**at, *b));
  });

  // "press" and "release" differ only in the call made. The flag is captured by value because the
  // loop variable is gone by the time a step runs.
  for (bool pressing : {true, false}) {
    r.add(pressing ? "press" : "release",
          [pressing](StepContext& ctx, const Json& arg) -> StepResult {
            auto at = read_at(arg, false);
            if (!at) return unexpected(at.error());
            auto b = read_button(arg);
            if (!b) return unexpected(b.error());
            bool c = false;
            // Without "at", the pointer stays where an earlier step left it.
            if (*at) c = ctx.driver.move(**at);
            // The driver call stands left of ||, so it happens even when the move was consumed.
            c = (pressing ? ctx.driver.press(*b) : ctx.driver.release(*b)) || c;
            return consumed(c);
          });
  }

  r.add("wheel", [](StepContext& ctx, const Json& arg) -> StepResult {
    auto at = read_at(arg, false);
    if (!at) return unexpected(at.error());
    auto m = read_mods(arg);
    if (!m) return unexpected(m.error());
    bool c = false;
    // Moved first, so that the wheel event arrives with the pointer at its new place.
    if (*at) c = ctx.driver.move(**at);
    // "lines" wins when both are given. As with press, the call stands before || so that a
    // consumed move cannot skip it.
    if (arg.contains("lines")) {
      auto d = read_point(arg["lines"]);
      if (!d) return unexpected(std::string("\"lines\" is [x, y]"));
      c = ctx.driver.wheel_lines(d->x, d->y, *m) || c;
    } else if (arg.contains("pixels")) {
      auto d = read_point(arg["pixels"]);
      if (!d) return unexpected(std::string("\"pixels\" is [dx, dy]"));
      c = ctx.driver.wheel_pixels(d->x, d->y, *m) || c;
    } else {
      return unexpected(std::string("wheel wants \"lines\" or \"pixels\""));
    }
    return consumed(c);
  });

  r.add("resize", [](StepContext& ctx, const Json& arg) -> StepResult {
    auto s = read_point(arg);
    // The limits are inclusive: 1 and 16384 pass, 0.5 does not. `!s` is tested first because the
    // other tests dereference it. The size is logical, so a screenshot at scale 2 is twice as wide
    // and high.
    if (!s || !(s->x >= 1) || !(s->y >= 1) || s->x > 16384 || s->y > 16384)
      return unexpected(std::string("resize wants [width, height], 1 to 16384"));
    ctx.driver.resize({s->x, s->y});
    return Json::object();
  });

  r.add("window_focus", [](StepContext& ctx, const Json& arg) -> StepResult {
    if (!arg.is_boolean()) return unexpected(std::string("window_focus wants true or false"));
    ctx.driver.window_focus(arg.get<bool>());
    return Json::object();
  });

  r.add("semantic", [](StepContext& ctx, const Json& arg) -> StepResult {
    if (!arg.is_object() || !arg.contains("id") || !arg["id"].is_string())
      return unexpected(std::string("missing \"id\""));
    // "activate" is the default. "set_value" is handled apart because it needs a text along with
    // it; the other names go through parse_action_kind.
    std::string action = arg.value("action", std::string("activate"));
    SemanticAction a;
    if (action == "set_value") {
      if (!arg.contains("value") || !arg["value"].is_string())
        return unexpected(std::string("set_value wants a \"value\" text"));
      a = SemanticAction::set_value(arg["value"].get<std::string>());
    } else if (auto k = parse_action_kind(action)) {
      a = SemanticAction::of(*k);
    } else {
      return unexpected("unknown action \"" + action + "\"");
    }
    // "handled": false is still a successful step. A script that depends on the action has to read
    // the member.
    return Json{{"handled", ctx.driver.semantic(arg["id"].get<std::string>(), a)}};
  });

  r.add("perform", [](StepContext& ctx, const Json& arg) -> StepResult {
    if (!arg.is_object() || !arg.contains("widget") || !arg["widget"].is_string())
      return unexpected(std::string("missing \"widget\""));
    // Addresses a widget by its id, and the driver call takes only a kind, so no "value" is read
    // here.
    auto k = parse_action_kind(arg.value("action", std::string("activate")));
    if (!k) return unexpected("unknown action " + to_text(arg["action"]));
    return Json{{"handled", ctx.driver.action(arg["widget"].get<std::string>(), *k)}};
  });

  r.add("a11y", [](StepContext& ctx, const Json& arg) -> StepResult {
    // A missing tree is reported as null, not as a failure.
    Json tree = node_or_null(ctx.driver.access_tree());
    if (arg.is_object() && arg.contains("path")) {
      if (!arg["path"].is_string()) return unexpected(std::string("\"path\" is a text"));
      std::string path = arg["path"].get<std::string>();
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f << to_text(tree) << "\n";
      // Closed before the check, so that an error in writing out the last buffered bytes is seen;
      // the destructor would drop it.
      f.close();
      if (!f) return unexpected("cannot write " + path);
      return Json::object();
    }
    return Json{{"tree", std::move(tree)}};
  });

  r.add("find", [](StepContext& ctx, const Json& arg) -> StepResult {
    if (!arg.is_string()) return unexpected(std::string("find wants an id"));
    auto n = ctx.driver.find(arg.get<std::string>());
    // A missing node fails the step, so "find" can also serve to assert that something is shown.
    if (!n) return unexpected("no node with the id " + to_text(arg));
    return Json{{"node", access_to_json(*n)}};
  });

  r.add("texts", [](StepContext& ctx, const Json&) -> StepResult {
    Json out = Json::array();
    // Lists the text runs of the scene as it stands; no frame is drawn for it.
    for (const TextRun* t : ctx.driver.scene().texts()) {
      Point o = t->origin();
      out.push_back(Json{{"text", t->text},
                         {"x", o.x},
                         {"y", o.y},
                         {"size", t->size},
                         {"color", color_hex(t->color)}});
    }
    return Json{{"texts", std::move(out)}};
  });

  r.add("screenshot", [](StepContext& ctx, const Json& arg) -> StepResult {
    // Accepts {"screenshot": "a.png"} as well as {"screenshot": {"path": "a.png"}}. Other forms
    // leave the path empty and fail below.
    std::string path = arg.is_string()   ? arg.get<std::string>()
                       : arg.is_object() ? arg.value("path", std::string())
                                         : std::string();
    if (path.empty()) return unexpected(std::string("screenshot wants a file path"));
    auto saved = ctx.driver.save_png(path);
    if (!saved) return unexpected(saved.error());
    return Json::object();
  });

  r.add("title", [](StepContext& ctx, const Json&) -> StepResult {
    return Json{{"title", ctx.driver.window_title()}};
  });

  r.add("cursor", [](StepContext& ctx, const Json& arg) -> StepResult {
    auto at = read_at(arg, false);
    if (!at) return unexpected(at.error());
    // Without "at", asks at the pointer's current position. No shape is reported as null.
    auto shape = *at ? ctx.driver.cursor_at(**at) : ctx.driver.cursor();
    return Json{{"cursor", shape ? Json(std::string(cursor_name(*shape))) : Json(nullptr)}};
  });

  r.add("document", [](StepContext& ctx, const Json&) -> StepResult {
    return Json{{"document", ctx.driver.document().to_json()}};
  });

  r.add(
      "quit",
      [](StepContext& ctx, const Json&) -> StepResult {
        // Only sets the flag: run_step still prints this step's line, and the loop that called it
        // then ends.
        ctx.quit = true;
        return Json::object();
      },
      false);
}

namespace {

// {"click": {"at": [5, 5]}, "stop": true} becomes the name "click", the object after it as
// argument, and stop set, which ends the script if this step fails.
struct ParsedStep {
  std::string name;
  Json argument;
  bool stop = false;
};

// One line of a script: nothing for a blank or comment line, the step, or
// why the line is not one.
brem::Expected<std::optional<ParsedStep>, std::string> parse_line(std::string_view line) {
  // Lines are split at "\n" alone, so one from a CRLF script still ends in "\r".
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t first = line.find_first_not_of(" \t");
  // The npos test must come first, as line[first] is out of range for a blank line. A "#" counts
  // as a comment only as the first thing after spaces or tabs.
  if (first == std::string_view::npos || line[first] == '#') return std::optional<ParsedStep>();
  // The final false turns exceptions off; bad input gives a discarded value instead.
  Json j = Json::parse(line.begin(), line.end(), nullptr, false);
  if (j.is_discarded()) return unexpected(std::string("not JSON"));
  if (!j.is_object()) return unexpected(std::string("a step is a JSON object"));
  ParsedStep s;
  // "stop" may stand before or after the naming member, since it is recognised by its key and not
  // by its position.
  for (auto& [key, value] : j.items()) {
    if (key == "stop") {
      if (!value.is_boolean()) return unexpected(std::string("\"stop\" is true or false"));
      s.stop = value.get<bool>();
    } else if (s.name.empty()) {
      s.name = key;
      s.argument = value;
    } else {
      return unexpected(std::string("a step has one member naming it (besides \"stop\")"));
    }
  }
  if (s.name.empty()) return unexpected(std::string("the step has no name"));
  return std::optional<ParsedStep>(std::move(s));
}

// Runs one step, settles after it and prints its line; answers whether it succeeded.
bool run_step(StepContext& ctx, size_t index, const ParsedStep& s, std::ostream& out,
              const StepRegistry& registry, const RunOptions& options) {
  headless::Driver& driver = ctx.driver;
  Json line;
  line["step"] = index;
  line["op"] = s.name;
  const ActionService* actions = driver.runtime().service<ActionService>();
  // Remembered so that failures of earlier steps are not reported again. There may be no action
  // service, and then none are reported.
  const uint64_t failures_before = actions ? actions->failure_count() : 0;
  // Starts out as the error for an unknown name and keeps it when the lookup finds nothing.
  StepResult result = unexpected("unknown step \"" + s.name + "\"");
  const StepInfo* info = registry.find(s.name);
  if (info) result = info->run(ctx, s.argument);
  // A failed step is not settled after, nor is one that quits.
  if (result && info->settle_after && !ctx.quit) {
    driver.settle(std::numeric_limits<size_t>::max(), kFrameStep, options.settle_budget);
    // Replaces the step's own result, so the line then carries the error and none of the step's
    // members.
    if (!driver.settled()) result = unexpected(std::string("did not settle"));
  }
  line["ok"] = result.has_value();
  if (result) {
    // The members are laid flat beside the fixed ones: a click gives "step", "op", "ok" and
    // "consumed" in one object. A member with a fixed name would overwrite it.
    for (auto& [k, v] : result->items()) line[k] = v;
    // Actions a widget queued during the step that the toolkit could not apply: the
    // widget never hears of them, so the script is where they show.
    if (actions && actions->failure_count() > failures_before) {
      Json errors = Json::array();
      for (const ActionFailure& f : actions->failures()) {
        // With 4 failures before the step, those with seq 5 and up are listed. They leave "ok"
        // true, and the step still counts as succeeded.
        if (f.seq <= failures_before) continue;
        errors.push_back(
            Json{{"address", f.address}, {"name", f.name}, {"error", f.error.to_string()}});
      }
      line["action_errors"] = std::move(errors);
    }
  } else {
    line["error"] = result.error();
  }
  out << to_text(line) << "\n";
  // Flushed per step, so that a program reading the output has this answer before the next step
  // runs.
  out.flush();
  return result.has_value();
}

}  // namespace

int run(headless::Driver& driver, std::string_view script, std::ostream& out,
        const StepRegistry& registry, std::string* error, RunOptions options) {
  // Read every line first: a malformed script runs nothing.
  std::vector<ParsedStep> steps;
  size_t line_no = 0, pos = 0;
  while (pos < script.size()) {
    size_t end = script.find('\n', pos);
    if (end == std::string_view::npos) end = script.size();
    ++line_no;
    auto parsed = parse_line(script.substr(pos, end - pos));
    // Steps over the newline. For a last line without one, end is the script's size, so pos passes
    // it and the loop stops.
    pos = end + 1;
    if (!parsed) {
      if (error) *error = "script line " + std::to_string(line_no) + ": " + parsed.error();
      return EXIT_UNREADABLE;
    }
    // Blank and comment lines yield no step but were counted in line_no, so error messages match
    // the file.
    if (*parsed) steps.push_back(std::move(**parsed));
  }

  int code = EXIT_ALL_OK;
  StepContext ctx{driver};
  // The first step sees the first frame, as a person sees the window.
  driver.settle(std::numeric_limits<size_t>::max(), kFrameStep, options.settle_budget);
  for (size_t i = 0; i < steps.size(); ++i) {
    // Steps are numbered from 1 in the output, counting steps and not lines.
    const bool ok = run_step(ctx, i + 1, steps[i], out, registry, options);
    // One failure decides the exit code, whatever succeeds later. The script goes on after it
    // unless that step has "stop".
    if (!ok) code = EXIT_STEP_FAILED;
    if (ctx.quit || (!ok && steps[i].stop)) break;
  }
  return code;
}

// For a script that arrives while it runs: each line is answered before the next is read, so the
// sender can choose its next step by the last result.
int run_stream(headless::Driver& driver, std::istream& in, std::ostream& out,
               const StepRegistry& registry, std::string* error, RunOptions options) {
  int code = EXIT_ALL_OK;
  StepContext ctx{driver};
  driver.settle(std::numeric_limits<size_t>::max(), kFrameStep, options.settle_budget);
  size_t line_no = 0, index = 0;
  for (std::string text; std::getline(in, text);) {
    ++line_no;
    auto parsed = parse_line(text);
    if (!parsed) {
      // The steps before it have run; the caller learns where the script broke.
      if (error) *error = "script line " + std::to_string(line_no) + ": " + parsed.error();
      // Takes precedence over an earlier failed step's code.
      return EXIT_UNREADABLE;
    }
    if (!*parsed) continue;
    const bool ok = run_step(ctx, ++index, **parsed, out, registry, options);
    if (!ok) code = EXIT_STEP_FAILED;
    if (ctx.quit || (!ok && (*parsed)->stop)) break;
  }
  // getline ends the loop at the end of input and on a read error alike; bad() is set only for the
  // latter.
  if (in.bad()) {
    if (error) *error = "cannot read the script from stdin";
    return EXIT_UNREADABLE;
  }
  return code;
}

}  // namespace brem_ui::script

// The launcher's headless script mode: JSON Lines in, one JSON line per step out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/automation/script.hpp"
#include "brem_ui/launch.hpp"
#include "platform/brem_ui/test_widget.hpp"
#include "support/temp_dir.hpp"

using namespace brem_ui;
using Json = nlohmann::ordered_json;

namespace {

using test_support::TempDir;

// What one launcher run leaves behind: its exit code, its standard output parsed line by line, and
// its raw standard error. Result i of `lines` belongs to step i + 1.
struct ScriptRun {
  int code;
  std::vector<Json> lines;
  std::string stderr_text;
};

// Runs the launcher in this process on a script written to a temporary file, with both output
// streams captured so that results and complaints can be checked apart. `extra` options follow the
// headless and script options.
ScriptRun launch_script(const std::string& script, std::vector<std::string> extra = {}) {
  TempDir dir;
  auto path = dir / "steps.jsonl";
  test_support::write_file(path, script);
  std::vector<std::string> argv{"brem-test", "--brem-headless", "--brem-script=" + path.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int code = launch::run(brem_test::test_record(), argv);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  ScriptRun r{code, {}, err};
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // Parsing with exceptions off turns a bad line into a discarded value, so the check below can
    // print the offending text. The line is still stored, which keeps indexes in step with the
    // output.
    Json j = Json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not JSON: " << line;
    r.lines.push_back(j);
  }
  return r;
}

}  // namespace

// The script holds 20 steps, and `quit` is the 19th, so the `title` after it must leave no line.
// The other steps cover both the short forms (`"frames": 3`) and the object forms.
TEST(Script, StepsPrintOneLineEachWithTheirResults) {
  ScriptRun r = launch_script(R"(# comments and blank lines are skipped

{"title": {}}
{"click": {"at": [300, 105]}}
{"key": {"key": "Escape"}}
{"char": {"char": "c", "mods": ["ctrl"]}}
{"cursor": {"at": [300, 104]}}
{"cursor": {"at": [900, 500]}}
{"semantic": {"id": "test.password", "action": "set_value", "value": "pw"}}
{"semantic": {"id": "test.run", "action": "focus"}}
{"perform": {"widget": "test.child", "action": "increment"}}
{"find": "test.child.bar"}
{"texts": {}}
{"settle": {}}
{"frames": 3}
{"sleep_ms": 1}
{"resize": [640, 480]}
{"window_focus": false}
{"type": "héllo"}
{"wheel": {"at": [10, 10], "lines": [0, -1], "mods": ["shift"]}}
{"quit": {}}
{"title": {}}
)");
  EXPECT_EQ(r.code, 0) << r.stderr_text;
  ASSERT_EQ(r.lines.size(), 19u);  // nothing after quit
  // Steps are numbered by themselves, not by script line: the comment and the blank line at the
  // top take no number, so the first `title` is step 1.
  for (size_t i = 0; i < r.lines.size(); ++i) {
    EXPECT_EQ(r.lines[i]["step"], i + 1);
    EXPECT_EQ(r.lines[i]["ok"], true) << r.lines[i].dump();
  }
  auto& l = r.lines;
  EXPECT_EQ(l[0]["op"], "title");
  EXPECT_EQ(l[0]["title"], "Brem test");
  EXPECT_EQ(l[1]["consumed"], true);
  EXPECT_EQ(l[2]["consumed"], true);
  // Being refused is not a failure. Ctrl+C reports `consumed` false here, and the focus action
  // below reports `handled` false, yet both steps are `ok` and the run still exits with 0.
  EXPECT_EQ(l[3]["consumed"], false);
  EXPECT_EQ(l[4]["cursor"], "row-resize");
  EXPECT_EQ(l[5]["cursor"], nullptr);
  EXPECT_EQ(l[6]["handled"], true);
  EXPECT_EQ(l[7]["handled"], false);
  EXPECT_EQ(l[8]["handled"], true);
  EXPECT_EQ(l[9]["node"]["label"], "Child bar");
  EXPECT_EQ(l[9]["node"]["semantic_id"], "test.child.bar");

  const Json& texts = l[10]["texts"];
  // An assertion rather than an expectation, because the checks below index entries 0 and 2 and
  // would be meaningless on a shorter list.
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0]["text"], "Query");
  EXPECT_EQ(texts[0]["x"], 22);
  EXPECT_EQ(texts[0]["y"], 11);
  EXPECT_EQ(texts[0]["size"], 13);
  std::string ink = texts[0]["color"];
  // A colour is `#` and eight hex digits, two of them for alpha: 1 + 8 = 9 characters.
  EXPECT_EQ(ink.size(), 9u);
  EXPECT_EQ(ink, "#1d232bff");
  EXPECT_EQ(texts[2]["text"], "\u25B6  Run");
  EXPECT_EQ(texts[2]["color"], "#ffffffff");

  // One frame was enough for the `settle` step, as nothing asked for a second one.
  EXPECT_EQ(l[11]["frames"], 1);
  EXPECT_EQ(l[18]["op"], "quit");
}

// Without a path the tree is part of the result line; with one it goes to the file and the line
// has no `tree` key. Nothing between the two steps changes the window, so both trees must be
// equal.
TEST(Script, TheAccessibilityTreeCanBeReadOrWritten) {
  TempDir dir;
  auto out = dir.path() / "tree.json";
  // The path is pasted into the JSON text unescaped, so it must not contain quotes or backslashes.
  ScriptRun r = launch_script("{\"a11y\": {}}\n{\"a11y\": {\"path\": \"" + out.string() + "\"}}\n");
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0]["tree"]["role"], "window");
  EXPECT_EQ(r.lines[0]["tree"]["children"][3]["role"], "splitter");
  EXPECT_FALSE(r.lines[1].contains("tree"));
  std::ifstream f(out);
  Json written = Json::parse(f);
  EXPECT_EQ(written, r.lines[0]["tree"]);

  // With accessibility turned off the tree is null, and `find` has no nodes to search. That failed
  // step is what makes the exit code 1.
  ScriptRun none = launch_script("{\"a11y\": {}}\n{\"find\": \"test.run\"}\n", {"--no-a11y"});
  EXPECT_EQ(none.lines[0]["tree"], nullptr);
  EXPECT_EQ(none.lines[1]["ok"], false);
  EXPECT_EQ(none.code, 1);
}

// All five bad steps are well-formed one-step objects, so the script is accepted and each fails by
// itself when it runs. That gives exit code 1 and an error per step, unlike a malformed script,
// which gives 2 and no results.
TEST(Script, AFailedStepFailsTheRunButLaterStepsStillRun) {
  ScriptRun r = launch_script(R"({"find": "nope"}
{"key": {"key": "NoSuchKey"}}
{"bogus_step": 1}
{"click": {"at": [1]}}
{"semantic": {"id": "x", "action": "wiggle"}}
{"title": {}}
)");
  EXPECT_EQ(r.code, 1);
  ASSERT_EQ(r.lines.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.lines[i]["ok"], false) << i;
    EXPECT_TRUE(r.lines[i]["error"].is_string()) << i;
  }
  EXPECT_EQ(r.lines[0]["error"], "no node with the id \"nope\"");
  EXPECT_EQ(r.lines[2]["error"], "unknown step \"bogus_step\"");
  EXPECT_EQ(r.lines[5]["ok"], true);
}

// `stop` matters only when its own step fails. The failed `find` ends the first run after one
// line, while the successful `title` in the second lets the next step run, giving two.
TEST(Script, StopEndsTheRunAtAFailedStep) {
  ScriptRun r = launch_script("{\"find\": \"nope\", \"stop\": true}\n{\"title\": {}}\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.lines.size(), 1u);
  ScriptRun ok = launch_script("{\"title\": {}, \"stop\": true}\n{\"title\": {}}\n");
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.lines.size(), 2u);
}

TEST(Script, AStepThatNeverSettlesFailsWithDidNotSettle) {
  // Filled in by the time the driver is constructed. The widget belongs to the driver's side, so
  // this pointer is merely borrowed and must not be used after `d` is gone.
  brem_test::TestRoot* root = nullptr;
  headless::Driver d(brem_test::test_record(&root));
  // More frames than could be drawn within the budget, so the root is still asking when the time
  // runs out.
  root->frames_wanted = 1 << 30;
  std::ostringstream out;
  script::RunOptions fast;
  // Bounds the settling that follows a step, whereas `max_ms` in the script bounds the `settle`
  // step itself. Both are short here because each one is used up in full.
  fast.settle_budget = std::chrono::milliseconds(50);
  int code = script::run(d, "{\"settle\": {\"max_ms\": 50}}\n{\"title\": {}}\n", out,
                         script::default_registry(), nullptr, fast);
  EXPECT_EQ(code, 1);
  std::istringstream in(out.str());
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_EQ(Json::parse(a)["error"], "did not settle");
  EXPECT_EQ(Json::parse(b)["error"], "did not settle");  // the settle after the step
}

// A script file is checked as a whole before its first step runs: in the first case the valid
// `title` precedes the bad line and still prints nothing. The other cases are an array, an object
// with no step, one with two steps, and a `stop` that is not a boolean.
TEST(Script, MalformedScriptsRunNothingAndExitTwo) {
  for (std::string bad : {"{\"title\": {}}\nnot json\n", "[1, 2]\n", "{}\n",
                          "{\"title\": {}, \"frames\": 1}\n", "{\"title\": {}, \"stop\": 1}\n"}) {
    ScriptRun r = launch_script(bad);
    EXPECT_EQ(r.code, 2) << bad;
    EXPECT_TRUE(r.lines.empty()) << bad;
    EXPECT_NE(r.stderr_text.find("script line"), std::string::npos) << r.stderr_text;
  }
  ::testing::internal::CaptureStderr();
  // A script that cannot be opened counts as a bad script too, with the same exit code 2, and the
  // message names the path.
  int code = launch::run(brem_test::test_record(),
                         {"x", "--brem-headless", "--brem-script=/nonexistent/steps.jsonl"});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("/nonexistent/steps.jsonl"), std::string::npos);
}

// Standard input hands out one line at a time and notes how many result lines
// were printed before it was asked for the next one.
class LineByLine : public std::streambuf {
 public:
  // Keeps a reference to `out`, so the output stream must outlive this buffer. The tests declare
  // it first for that reason.
  LineByLine(std::vector<std::string> lines, const std::ostringstream& out)
      : lines_(std::move(lines)), out_(out) {}
  std::vector<size_t> printed_before;  // per line handed out

 protected:
  // Called when the reader has used up the current line and wants more. As one line is handed out
  // per call, the moment of the call shows how far the reader had got with its results.
  int_type underflow() override {
    // The end is reported before anything is recorded, so `printed_before` has exactly one entry
    // per line.
    if (next_ == lines_.size()) return traits_type::eof();
    const std::string text = out_.str();
    printed_before.push_back(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    // The newline lets a line reader stop here. Without it the reader would have to call again to
    // look for the end of the line, and the count for the next line would be taken too early.
    current_ = lines_[next_++] + "\n";
    // The stream reads straight out of `current_`, which is why it is a member and is replaced
    // only once the previous line has been used up.
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    return traits_type::to_int_type(current_[0]);
  }

 private:
  std::vector<std::string> lines_;
  const std::ostringstream& out_;
  size_t next_ = 0;
  std::string current_;
};

TEST(Script, AStreamedScriptAnswersEachStepBeforeReadingTheNext) {
  headless::Driver d(brem_test::test_record());
  std::ostringstream out;
  LineByLine source({"{\"title\": {}}", "# a comment", "{\"find\": \"nope\"}", "{\"title\": {}}"},
                    out);
  std::istream in(&source);
  EXPECT_EQ(script::run_stream(d, in, out, script::default_registry()), 1);
  // Traced: nothing is printed before the first line is read, one result before the comment, still
  // one before `find` because a comment prints nothing, and two before the last `title`.
  EXPECT_EQ(source.printed_before, (std::vector<size_t>{0, 1, 1, 2}));
  std::istringstream lines(out.str());
  std::vector<Json> got;
  for (std::string line; std::getline(lines, line);) got.push_back(Json::parse(line));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["step"], 1);
  EXPECT_EQ(got[1]["ok"], false);
  // The comment takes no number, so the fourth input line is step 3.
  EXPECT_EQ(got[2]["step"], 3);
  EXPECT_EQ(got[2]["ok"], true);

  // A malformed line ends the run there, after the steps before it.
  std::ostringstream out2;
  // Lines are checked as they arrive, so the first `title` has already answered when the bad line
  // is met. The exit code is 2 as for a file, and the error counts input lines rather than steps.
  LineByLine broken({"{\"title\": {}}", "not json", "{\"title\": {}}"}, out2);
  std::istream in2(&broken);
  std::string error;
  EXPECT_EQ(script::run_stream(d, in2, out2, script::default_registry(), &error), 2);
  EXPECT_EQ(error, "script line 2: not JSON");
  const std::string printed = out2.str();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
}

TEST(Script, ScreenshotsAreWrittenAtTheDeviceScale) {
  TempDir dir;
  auto shot = dir.path() / "shot.png";
  ScriptRun r = launch_script("{\"screenshot\": \"" + shot.string() + "\"}\n",
                              {"--brem-size=320x200", "--brem-scale=2"});
  ASSERT_EQ(r.code, 0) << r.stderr_text;
  std::ifstream f(shot, std::ios::binary);
  // A PNG begins with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type.
  // Width is therefore at byte 16 and height at byte 20, and 24 bytes suffice. Zeros remain if the
  // file is missing, which fails the checks.
  unsigned char header[24] = {};
  f.read(reinterpret_cast<char*>(header), 24);
  // PNG stores integers with the high byte first: 640 is the bytes 0, 0, 2, 128, that is 2 * 256 +
  // 128.
  auto be32 = [&](int at) {
    return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
  };
  EXPECT_EQ(be32(16), 640);  // IHDR width
  EXPECT_EQ(be32(20), 400);  // IHDR height
  ScriptRun bad = launch_script("{\"screenshot\": \"/nonexistent/dir/x.png\"}\n");
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.lines[0]["ok"], false);
}

TEST(Launcher, ToolkitOptionsAreTakenOutBeforeTheProgramSeesItsArguments) {
  std::vector<std::string> seen;
  std::optional<uint32_t> hint = 7;
  launch::LaunchRecord rec = brem_test::test_record();
  // Copied before the callback is replaced and captured by value. Calling through `rec` instead
  // would make the new callback call itself.
  auto inner = rec.initial_view;
  rec.initial_view = [&, inner](const launch::LaunchArgs& a) {
    seen = a.args();
    hint = a.width_hint();
    EXPECT_FALSE(a.has("--brem-headless"));
    // `--wid` is the beginning of `--wide`, which is present: arguments are matched whole, not by
    // prefix.
    EXPECT_FALSE(a.has("--wid"));
    return inner(a);
  };
  EXPECT_EQ(launch::run(rec, {"prog", "--brem-headless", "--wide", "--brem-size=819x600", "x"}), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"--wide", "x"}));
  EXPECT_TRUE(launch::LaunchArgs(seen, std::nullopt).has("--wide"));
  EXPECT_EQ(hint, 819u);

  EXPECT_EQ(launch::run(rec, {"prog", "--brem-headless"}), 0);
  EXPECT_EQ(hint, std::nullopt);  // no --brem-size: no hint
}

// Unknown options with the toolkit's prefix are refused like malformed values, instead of being
// passed on to the program.
TEST(Launcher, BadToolkitOptionsExitTwoWithAReason) {
  for (std::string opt : {"--brem-size=0x5", "--brem-size=12", "--brem-size=axb", "--brem-scale=0",
                          "--brem-scale=x", "--brem-frobnicate", "--brem-document="}) {
    ::testing::internal::CaptureStderr();
    int code = launch::run(brem_test::test_record(), {"prog", "--brem-headless", opt});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2) << opt;
    EXPECT_FALSE(err.empty()) << opt;
  }
  // Each in range, together a frame wider than any frame can be; one pixel
  // less is a frame like any other.
  for (const auto& [size, code] :
       {std::pair{"--brem-size=16384x100", 2}, std::pair{"--brem-size=16383x100", 0}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(
        launch::run(brem_test::test_record(), {"prog", "--brem-headless", size, "--brem-scale=2"}),
        code)
        << size;
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The limit applies after scaling: 16384 * 2 = 32768 is refused, 16383 * 2 = 32766 is
    // accepted. The message must give the scaled size in the first case and be absent in the
    // second.
    EXPECT_EQ(err.find("32768x200 pixels") != std::string::npos, code == 2) << err;
  }
}

TEST(Launcher, SetupRunsBeforeTheInitialViewAndAMissingViewFails) {
  std::vector<std::string> order;
  launch::LaunchRecord rec = brem_test::test_record();
  rec.setup = [&](launch::App& app) {
    order.push_back("setup");
    app.set_window_title("T");
  };
  auto inner = rec.initial_view;
  rec.initial_view = [&, inner](const launch::LaunchArgs& a) {
    order.push_back("view");
    return inner(a);
  };
  EXPECT_EQ(launch::run(rec, {"prog", "--brem-headless"}), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "view"}));

  // A record with neither a view callback nor a factory has valid options but nothing to show, so
  // the exit code is 1 and not 2.
  launch::LaunchRecord empty;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(launch::run(empty, {"prog", "--brem-headless"}), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no view"), std::string::npos);

  // Without an initial-view callback the application factory builds the view.
  launch::LaunchRecord factory;
  bool built = false;
  factory.app_factory = [&]() -> std::unique_ptr<Widget> {
    built = true;
    return std::make_unique<brem_test::TestRoot>();
  };
  EXPECT_EQ(launch::run(factory, {"prog", "--brem-headless"}), 0);
  EXPECT_TRUE(built);
}

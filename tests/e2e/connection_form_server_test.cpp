// A user adds a server connection through the form, driven by automation
// scripts over the program's own launch record in the document-backed
// workspace: Control+N, a click on the engine, every field typed, Enter. The
// connection is listed and connected, or, with a wrong password, shows the
// engine's error. The typed password must never leave the program's memory:
// it is looked for in the document file, the dispatched action payloads, the
// automation outputs, a screenshot and everything written to stderr.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/cobble_app.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "main/launch.hpp"
#include "support/run_script.hpp"
#include "support/server_env.hpp"
#include "support/temp_dir.hpp"

namespace cobble {

// Names the engine in the messages of a failed case.
void PrintTo(EngineKind engine, std::ostream* out) {
  *out << engine.display_name();
}

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Sends everything written to file descriptor 2 into a file until destroyed.
class StderrToFile {
 public:
  explicit StderrToFile(const fs::path& path) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

 private:
  int saved_ = -1;
};

Json step(const char* name, Json argument) {
  return Json{{name, std::move(argument)}};
}
Json key(const char* name) {
  return step("key", Json{{"key", name}});
}
Json ctrl(const char* character) {
  return step("char", Json{{"char", character}, {"mods", {"ctrl"}}});
}

class FormOnServer : public ::testing::TestWithParam<EngineKind> {
 protected:
  void SetUp() override {
    server = test_support::server_config(GetParam());
    if (!server) GTEST_SKIP() << "no " << GetParam().display_name() << " test server configured";
    brem_ui::headless::Options options;
    options.args = {"--empty"};
    options.window = brem_ui::Size{1280, 800};
    options.document_file = dir / "workspace.brem";
    driver = std::make_unique<brem_ui::headless::Driver>(launch_record(), options);
    // Every action a hook hands to the toolkit passes here on its way to the document.
    driver->runtime().set_request_handler(
        [this](brem_ui::Runtime& rt, brem_ui::PendingRequest request) {
          payloads.push_back(request.action.payload);
          (void)rt.execute_request(request);
        });
    driver->settle();
  }

  CobbleApp& app() { return static_cast<CobbleApp&>(driver->root()); }

  // Runs the steps as one script; every step must succeed.
  std::vector<Json> run(const std::vector<Json>& steps) {
    test_support::ScriptRun r = test_support::run_steps(*driver, steps);
    EXPECT_TRUE(r.all_ok()) << r.error << "\n" << r.output;
    outputs += r.output;
    return std::move(r.results);
  }

  // Opens the form, picks the engine with the pointer and types every field;
  // the form is left open with the password typed.
  void fill_form(const ConnectionConfig& c) {
    run({ctrl("n")});
    ASSERT_TRUE(app().connection_form.is_open);
    std::optional<brem_ui::Point> segment;
    for (const EngineHit& hit : app().connection_form.engine_hits) {
      if (hit.engine == c.engine) segment = hit.rect.center();
    }
    ASSERT_TRUE(segment);
    std::vector<Json> steps = {step("click", Json{{"at", {segment->x, segment->y}}})};
    // Name is focused on opening; each field's text is replaced, then Tab.
    for (const std::string& text :
         {c.name, c.host, std::to_string(c.port), c.database, c.user, c.password}) {
      steps.push_back(ctrl("a"));
      steps.push_back(step("type", text));
      steps.push_back(key("Tab"));
    }
    run(steps);
    ASSERT_EQ(app().connection_form.engine, c.engine);
    ASSERT_EQ(app().connection_form.input(FormField::Password).text(), c.password);
  }

  test_support::TempDir dir;
  std::optional<ConnectionConfig> server;
  std::unique_ptr<brem_ui::headless::Driver> driver;
  std::vector<std::string> payloads;
  std::string outputs;  // every line the scripts printed
};

TEST_P(FormOnServer, SavedConnectionIsListedAndConnectedAndItsPasswordStaysInMemory) {
  ConnectionConfig typed = *server;
  typed.name = std::string(GetParam().display_name()) + " orders";
  const std::string& password = typed.password;
  ASSERT_GE(password.size(), 8u) << "too short to look for";
  const fs::path png = dir / "form.png";
  {
    StderrToFile capture(dir / "stderr.txt");
    fill_form(typed);
    run({step("a11y", Json::object()), step("texts", Json::object()),
         step("screenshot", png.string()), key("Enter"), step("settle", Json::object()),
         step("document", Json::object()), step("a11y", Json::object())});
  }

  Session& s = app().session;
  ASSERT_EQ(s.connections.size(), 1u);
  const ConnectionConfig& listed = s.connections[0];
  EXPECT_EQ(listed.name, typed.name);
  EXPECT_EQ(listed.engine, GetParam());
  EXPECT_EQ(listed.host, typed.host);
  EXPECT_EQ(listed.port, typed.port);
  EXPECT_EQ(listed.database, typed.database);
  EXPECT_EQ(listed.user, typed.user);
  EXPECT_EQ(listed.password, "") << "the list, read from the document, has none";
  EXPECT_TRUE(s.connected);
  EXPECT_TRUE(listed.connected);
  EXPECT_EQ(s.status, SessionStatus::info("Connected to " + typed.name));
  EXPECT_EQ(s.passwords.at(listed.id), password) << "kept in memory for reconnecting";
  EXPECT_FALSE(app().connection_form.is_open);
  EXPECT_FALSE(app().pending_connect);

  // The document output lists the connection as typed.
  EXPECT_NE(outputs.find(typed.name), std::string::npos);
  EXPECT_NE(outputs.find(listed.id.to_string()), std::string::npos);

  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_NE(payloads[0].find(typed.name), std::string::npos) << payloads[0];
  driver.reset();  // flushes and closes the document file

  auto holds_password = [&](const std::string& what, const std::string& bytes) {
    EXPECT_EQ(bytes.find(password), std::string::npos) << "the password is in " << what;
  };
  ASSERT_TRUE(fs::exists(dir / "workspace.brem"));
  holds_password("the document file", test_support::read_file(dir / "workspace.brem"));
  holds_password("the dispatched payload", payloads[0]);
  holds_password("the automation outputs", outputs);
  holds_password("the screenshot", test_support::read_file(png));
  holds_password("stderr", test_support::read_file(dir / "stderr.txt"));
  EXPECT_GT(fs::file_size(png), 0u);
}

TEST_P(FormOnServer, WrongPasswordShowsTheEnginesErrorAndKeepsWhatWasTyped) {
  ConnectionConfig typed = *server;
  typed.name = "wrong password";
  typed.password += "-not-it";
  fill_form(typed);
  run({key("Enter"), step("settle", Json::object())});

  Session& s = app().session;
  ASSERT_EQ(s.connections.size(), 1u) << "the connection is saved all the same";
  EXPECT_FALSE(s.connected);
  EXPECT_EQ(s.status.kind, SessionStatus::Error);
  const std::string& error = s.status.text;
  if (GetParam() == EngineKind::Postgres) {
    EXPECT_EQ(error.rfind("db error", 0), 0u) << error;
    EXPECT_NE(error.find("password authentication failed for user \"" + typed.user + "\""),
              std::string::npos)
        << error;
  } else {
    EXPECT_NE(error.find("ERROR 1045 (28000): Access denied for user '" + typed.user + "'"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("(using password: YES)"), std::string::npos) << error;
  }
  EXPECT_EQ(error.find(typed.password), std::string::npos);

  // The form's texts stay as typed until it is opened again.
  const ConnectionModal& form = app().connection_form;
  EXPECT_EQ(form.input(FormField::Name).text(), typed.name);
  EXPECT_EQ(form.input(FormField::Host).text(), typed.host);
  EXPECT_EQ(form.input(FormField::Port).text(), std::to_string(typed.port));
  EXPECT_EQ(form.input(FormField::Database).text(), typed.database);
  EXPECT_EQ(form.input(FormField::User).text(), typed.user);
  EXPECT_EQ(form.input(FormField::Password).text(), typed.password);
  EXPECT_EQ(s.passwords.at(s.connections[0].id), typed.password);
}

INSTANTIATE_TEST_SUITE_P(Servers, FormOnServer,
                         ::testing::Values(EngineKind::Postgres, EngineKind::Mysql),
                         [](const auto& info) { return std::string(info.param.key()); });

}  // namespace
}  // namespace cobble

// The program's window end to end: the real executable under Xvfb with Debian's Chromium, a temporary
// HOME and a temporary folder of its own.
#include "apps/quorvex/desktop.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/browser/devtools.h"
#include "platform/browser/process.h"
#include "support/devtools_socket.h"
#include "support/http_client.h"

namespace quorvex::program {
namespace {

namespace stdfs = std::filesystem;
using browser::DevToolsConnection;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(60);

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// A log line without its "YYYY/MM/DD hh:mm:ss " prefix.
std::string message(const std::string& line) { return line.size() >= 20 ? line.substr(20) : line; }

// Polls check every 100 ms until it holds; fails the test after kPatience.
template <typename Check>
bool eventually(Check check) {
  for (auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The screen of the runs, not the usual 1280×1024, so that a window that fits it shows it was measured.
constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 900;

// How the test's browser wrapper starts Chromium.
enum class Browser {
  kNone,          // no browser on the search path
  kAsIs,          // with the program's own arguments only
  kWithUserPort,  // also with a DevTools port that the test's User connects to (the program opens none)
};

// One run of the program. The folder holds home/ (HOME), tmp/ (TMPDIR, where the browser profile goes),
// bin/ (the search path: a "chromium" that notes its arguments in args and its process id in pid and
// starts Debian's Chromium), and the program's out and err streams.
class ProgramRun {
 public:
  explicit ProgramRun(std::string folder, Browser browser = Browser::kWithUserPort)
      : folder_(std::move(folder)) {
    for (const char* sub : {"home", "tmp", "bin"}) stdfs::create_directories(folder_ + "/" + sub);
    if (browser != Browser::kNone) {
      std::string wrapper = folder_ + "/bin/chromium";
      // The program also starts a headless browser to print with: the window's own is the one with --app=.
      std::ofstream(wrapper) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << folder_ << "/args'\n"
                             << "echo $$ > '" << folder_
                             << "/pid'\n"
                             // (shell builtins only: the search path is bin/ alone)
                             << "case \"$*\" in *--app=*) printf '%s\\n' \"$@\" > '" << folder_
                             << "/window-args'; echo $$ > '" << folder_ << "/window-pid';; esac\n"
                             << "exec /usr/bin/chromium \"$@\""
                             << (browser == Browser::kWithUserPort ? " --remote-debugging-port=0" : "")
                             << "\n";
      chmod(wrapper.c_str(), 0755);
    }
    std::string program = "exec env HOME='" + folder_ + "/home' TMPDIR='" + folder_ + "/tmp' PATH='" +
                          folder_ + "/bin' '" + QUORVEX_BINARY + "' >'" + folder_ + "/out' 2>'" + folder_ +
                          "/err'";
    std::vector<std::string> args = {"sh", "-c", program};
    // setsid makes the run a process group of its own, so that the test can end all of it.
    if (browser != Browser::kNone) {
      args = {"xvfb-run", "-a", "-s",   fmt::format("-screen 0 {}x{}x24", kScreenWidth, kScreenHeight),
              "sh",       "-c", program};
    }
    args.insert(args.begin(), "setsid");
    process_ = std::make_unique<browser::ChildProcess>("/usr/bin/env", args);
  }

  // Ends whatever is left of the run: a browser left open by a failed start, or all of a failed test.
  ~ProgramRun() {
    kill(-process_->Pid(), SIGKILL);
    process_->Wait();
    eventually([&] { return kill(-process_->Pid(), 0) != 0; });
  }

  std::string Out() const { return readFile(folder_ + "/out"); }
  std::string Err() const { return readFile(folder_ + "/err"); }
  std::vector<std::string> ErrLines() const { return lines(Err()); }

  // The browser's arguments, once it has been started.
  std::vector<std::string> BrowserArgs() const {
    std::vector<std::string> args;
    eventually([&] {
      args = lines(readFile(folder_ + "/args"));
      return !args.empty() && args.back() == "about:blank";
    });
    return args;
  }

  // The arguments of the window's browser (not of the one that prints).
  std::vector<std::string> WindowArgs() const {
    std::vector<std::string> args;
    eventually([&] {
      args = lines(readFile(folder_ + "/window-args"));
      return !args.empty() && args.back() == "about:blank";
    });
    return args;
  }

  std::string Flag(const std::string& name) const {
    for (const std::string& arg : WindowArgs()) {
      if (arg.rfind("--" + name + "=", 0) == 0) return arg.substr(name.size() + 3);
    }
    return "";
  }

  unsigned short Port() const { return static_cast<unsigned short>(std::stoi(Flag("app").substr(17))); }

  // The session file once the program has written it: {"url", "token"}.
  json Session() const {
    json session;
    eventually([&] {
      session = json::parse(readFile(SessionPath()), nullptr, false);
      return session.is_object() && session.contains("token");
    });
    return session;
  }
  std::string SessionPath() const { return folder_ + "/home/.Quorvex/session.json"; }

  // The browser's process id, once it has been started.
  pid_t BrowserPid() const {
    std::string pid;
    eventually([&] {
      pid = readFile(folder_ + "/pid");
      return !pid.empty() && pid.back() == '\n';
    });
    return static_cast<pid_t>(std::stoi(pid));
  }

  // One TCP socket of the run's processes (the program, Xvfb, the browser) from /proc/net.
  struct TcpSocket {
    std::string state;  // "0A" listening, "01" established
    unsigned short localPort;
    unsigned short remotePort;
  };

  std::vector<TcpSocket> Sockets() const {
    std::set<std::string> inodes;
    for (const auto& entry : stdfs::directory_iterator("/proc")) {
      std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // Field 6 of stat is the session id; the run is a session of its own (setsid).
      std::string stat = readFile(entry.path() / "stat");
      size_t end = stat.rfind(')');
      if (end == std::string::npos) continue;
      std::istringstream fields(stat.substr(end + 2));
      std::string state, parent, group, session;
      fields >> state >> parent >> group >> session;
      if (session != std::to_string(process_->Pid())) continue;
      std::error_code error;
      for (const auto& fd : stdfs::directory_iterator(entry.path() / "fd", error)) {
        std::string target = stdfs::read_symlink(fd.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
      }
    }
    auto portOf = [](const std::string& address) {
      return static_cast<unsigned short>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
    };
    std::vector<TcpSocket> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      std::istringstream rows(readFile(table));
      std::string row;
      std::getline(rows, row);  // the heading
      while (std::getline(rows, row)) {
        std::istringstream columns(row);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        columns >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        if (inodes.count(inode)) sockets.push_back({state, portOf(local), portOf(remote)});
      }
    }
    return sockets;
  }

  std::set<unsigned short> ListeningPorts() const {
    std::set<unsigned short> ports;
    for (const TcpSocket& socket : Sockets()) {
      if (socket.state == "0A") ports.insert(socket.localPort);
    }
    return ports;
  }

  // The process id of the window's browser, once it has been started.
  pid_t WindowPid() const {
    std::string pid;
    eventually([&] {
      pid = readFile(folder_ + "/window-pid");
      return !pid.empty() && pid.back() == '\n';
    });
    return static_cast<pid_t>(std::stoi(pid));
  }

  // Whether the browser has connected to the program's server, so that it is fully started.
  bool BrowserReachedServer() const {
    unsigned short port = Port();
    for (const TcpSocket& socket : Sockets()) {
      if (socket.state == "01" && socket.remotePort == port) return true;
    }
    return false;
  }

  // The exit status, waiting up to kPatience; -1 when the program is still running.
  int ExitStatus() {
    eventually([&] { return process_->TryWait() >= 0; });
    return process_->TryWait();
  }

  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::unique_ptr<browser::ChildProcess> process_;
};

// A second DevTools connection to the program's browser, attached to its page, standing in for the
// user: it runs scripts in the page and closes the window.
class User {
 public:
  explicit User(const ProgramRun& run) {
    std::string profile = run.Flag("user-data-dir");
    std::string address;
    eventually([&] { return !(address = testing::DevToolsAddressOf(profile)).empty(); });
    connection_ = std::make_unique<DevToolsConnection>(testing::DevToolsSocket(address));
    bool attached = eventually([&] {
      json targets = connection_->Call("Target.getTargets");
      for (const json& target : targets["targetInfos"]) {
        if (target["type"] == "page") {
          json attached = connection_->Call("Target.attachToTarget",
                                            {{"targetId", target["targetId"]}, {"flatten", true}});
          session_ = attached["sessionId"];
          target_ = target["targetId"];
          return true;
        }
      }
      return false;
    });
    if (!attached) throw std::runtime_error("no page in the browser");
  }

  // Runs script in the current document and in every later one of the page.
  void RunInEveryDocument(const std::string& script) {
    Call("Page.enable");
    Call("Page.addScriptToEvaluateOnNewDocument", {{"source", script}});
    Call("Runtime.evaluate", {{"expression", script}});
  }

  // Waits until one loaded document has stayed in the page for the given time.
  bool AwaitSteadyDocument(std::chrono::milliseconds time) {
    std::string document;
    auto steadySince = Clock::now();
    return eventually([&] {
      std::string now = LoadedDocument();
      if (now.empty() || now != document) {
        document = now;
        steadySince = Clock::now();
      }
      return !document.empty() && Clock::now() - steadySince > time;
    });
  }

  // The current document's identity (its time origin) once it has loaded, or "" while it loads.
  std::string LoadedDocument() {
    try {
      json answer =
          Call("Runtime.evaluate",
               {{"expression", "document.readyState === 'complete' ? String(performance.timeOrigin) : ''"}});
      return answer["result"].value("value", "");
    } catch (const browser::DevToolsError&) {
      return "";  // between two documents
    }
  }

  // The value of a script's result in the page, promises awaited; `gesture`: run as if the user had
  // clicked (a window opens only then).
  json Evaluate(const std::string& expression, bool gesture = false) {
    return Call("Runtime.evaluate", {{"expression", expression},
                                     {"awaitPromise", true},
                                     {"returnByValue", true},
                                     {"userGesture", gesture}})["result"]
        .value("value", json());
  }

  // The browser's other page targets than the program's window.
  std::vector<std::string> OtherPages() {
    std::vector<std::string> pages;
    const json targets = connection_->Call("Target.getTargets");
    for (const json& target : targets["targetInfos"]) {
      if (target["type"] == "page" && target["targetId"] != target_) pages.push_back(target["targetId"]);
    }
    return pages;
  }

  std::string Targets() { return connection_->Call("Target.getTargets").dump(); }

  // The value of a script in another page (attached for the purpose).
  json EvaluateIn(const std::string& targetId, const std::string& expression) {
    const std::string session =
        connection_->Call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}})["sessionId"];
    return connection_
        ->Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session)["result"]
        .value("value", json());
  }

  // Closes the program's window alone, as its close button does.
  void CloseOnlyTheWindow() { connection_->Call("Target.closeTarget", {{"targetId", target_}}); }

  void CloseWindow() {
    try {
      connection_->Call("Browser.close");
    } catch (const browser::DevToolsError&) {
      // the browser may end before it answers
    }
  }

 private:
  json Call(const std::string& method, json params = json::object()) {
    return connection_->Call(method, std::move(params), session_);
  }

  std::unique_ptr<DevToolsConnection> connection_;
  std::string session_;
  std::string target_;
};

// The page's script of the tests: a visible heading (the start page may have none yet) and console
// output that the program must log as it stands.
constexpr const char* kPageScript = R"(
  (() => {
    const show = () => {
      if (!document.querySelector("h1")) document.body.insertAdjacentHTML("afterbegin", "<h1>Witaj</h1>");
      console.log("desktop test: 100% %s %d {}");
      console.log("rtc connected");
    };
    if (document.body) show(); else document.addEventListener("DOMContentLoaded", show);
  })();
)";

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = browser::MakeTempFolder("quorvex-desktop-test-"); }
  void TearDown() override {
    // A browser that the test closed may still be removing its own temporary files.
    std::error_code error;
    for (int attempt = 0; attempt < 50 && stdfs::exists(folder_, error); ++attempt) {
      stdfs::remove_all(folder_, error);
      if (error) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::string run(const char* name) { return folder_ + "/" + name; }

  // Waits until the program has logged the page's console output, which shows that it is attached.
  static bool consoleReached(const ProgramRun& run) {
    return eventually(
        [&] { return run.Err().find("chrome console log rtc connected") != std::string::npos; });
  }

  std::string folder_;
};

TEST_F(Desktop, ClosingTheOpenWindowEndsTheProgramWithTheFarewellAndNoProfileLeft) {
  ProgramRun program(run("a"));
  std::vector<std::string> args = program.BrowserArgs();

  // The command line: each flag once, no false flag, the last values, the profile, "about:blank" last.
  std::set<std::string> unique(args.begin(), args.end());
  EXPECT_EQ(unique.size(), args.size());
  EXPECT_EQ(args.size(), 42u + 2u + 3u);
  for (const char* flag : {"--disable-extensions", "--password-store=basic", "--no-sandbox", "--test-type",
                           "--disable-features=TranslateUI,BlinkGenPropertyTrees,Translate"}) {
    EXPECT_EQ(unique.count(flag), 1u) << flag;
  }
  for (const std::string& arg : args) {
    for (const char* absent : {"--headless", "--hide-scrollbars", "--enable-automation"}) {
      EXPECT_NE(arg.rfind(absent, 0), 0u) << arg;
    }
  }
  EXPECT_EQ(args[args.size() - 2], "--remote-debugging-pipe");
  std::string profile = program.Flag("user-data-dir");
  EXPECT_EQ(stdfs::path(profile).parent_path(), stdfs::path(program.Folder() + "/tmp"));
  std::string url = "http://127.0.0.1:" + std::to_string(program.Port());
  EXPECT_EQ(program.Flag("app"), url + "/assets/start.html");

  User user(program);
  user.RunInEveryDocument(kPageScript);
  ASSERT_TRUE(consoleReached(program)) << program.Err();
  EXPECT_EQ(testing::Get(program.Port(), "/").Header("Server").rfind("Quorvex Server", 0), 0u);

  // Let the program load its page, pause and find the heading.
  ASSERT_TRUE(user.AwaitSteadyDocument(std::chrono::seconds(7)));

  // The page is the program's own, loaded with the cookie that the program set: its scripts reach the
  // API, yet cannot read the secret.
  EXPECT_EQ(user.Evaluate("location.href"), url + "/");
  EXPECT_EQ(user.Evaluate("fetch('/api/v1/invoice').then(r => r.status)"), 200);
  EXPECT_EQ(user.Evaluate("document.cookie"), "");
  // The window covers the screen's work area, which under Xvfb is the whole screen (Chromium keeps a
  // window a pixel short of the screen, so that it is not taken for a full-screen one).
  json bounds = user.Evaluate("[screenX, screenY, outerWidth, outerHeight]");
  ASSERT_EQ(bounds.size(), 4u) << bounds;
  EXPECT_EQ(bounds[0], 0);
  EXPECT_EQ(bounds[1], 0);
  EXPECT_NEAR(bounds[2].get<int>(), kScreenWidth, 1);
  EXPECT_NEAR(bounds[3].get<int>(), kScreenHeight, 1);
  // Listening: the program's server and the DevTools port that the test's wrapper added, nothing else.
  std::string address = testing::DevToolsAddressOf(profile);
  auto userPort = static_cast<unsigned short>(std::stoi(address.substr(address.rfind(':') + 1)));
  EXPECT_EQ(program.ListeningPorts(), (std::set<unsigned short>{program.Port(), userPort}));

  user.CloseWindow();
  EXPECT_EQ(program.ExitStatus(), 0);
  EXPECT_EQ(program.Out().rfind("Talvane DESKTOP Start..\n", 0), 0u) << program.Out();
  std::vector<std::string> log = program.ErrLines();
  ASSERT_GE(log.size(), 2u) << program.Err();
  EXPECT_EQ(message(log[log.size() - 2]), "Thank you for using our program. https://quorvex.pl");
  EXPECT_EQ(message(log.back()), "End.");
  EXPECT_FALSE(stdfs::exists(profile));

  // The page's console, each line unchanged, the "rtc connected" line announced.
  bool percentLogged = false;
  for (size_t i = 0; i < log.size(); ++i) {
    if (message(log[i]) == "chrome console log desktop test: 100% %s %d {}") percentLogged = true;
    if (message(log[i]) == "chrome console log rtc connected") {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(message(log[i - 1]), "str contains soooooooooooooo");
    }
  }
  EXPECT_TRUE(percentLogged) << program.Err();
}

TEST_F(Desktop, ClosingTheWindowWhileStartingEndsWithoutTheFarewell) {
  ProgramRun program(run("a"));
  std::string profile = program.Flag("user-data-dir");
  User user(program);
  user.RunInEveryDocument(kPageScript);
  ASSERT_TRUE(consoleReached(program)) << program.Err();
  // The program is attached; once its page has loaded, it pauses for 5 s: close then.
  ASSERT_TRUE(user.AwaitSteadyDocument(std::chrono::seconds(1)));
  user.CloseWindow();
  EXPECT_EQ(program.ExitStatus(), 0);
  std::string log = program.Err();
  EXPECT_EQ(message(program.ErrLines().back()), "browser connection lost: the window was closed") << log;
  EXPECT_EQ(log.find("Thank you for using our program."), std::string::npos) << log;
  EXPECT_EQ(log.find("End."), std::string::npos) << log;
  EXPECT_FALSE(stdfs::exists(profile)) << "the ended browser's profile is removed all the same";
}

TEST_F(Desktop, ASecondStartServesOnItsOwnPort) {
  ProgramRun first(run("a"));
  unsigned short firstPort = first.Port();
  ProgramRun second(run("b"));
  unsigned short secondPort = second.Port();
  EXPECT_NE(firstPort, secondPort);
  for (unsigned short port : {firstPort, secondPort}) {
    EXPECT_EQ(testing::Get(port, "/").Header("Server").rfind("Quorvex Server", 0), 0u) << port;
  }
  for (ProgramRun* program : {&first, &second}) {
    User(*program).CloseWindow();
    EXPECT_EQ(program->ExitStatus(), 0) << program->Err();
  }
}

TEST_F(Desktop, WithoutABrowserTheStartErrorIsLoggedAndTheProgramEndsWithStatusZero) {
  ProgramRun program(run("a"), Browser::kNone);
  EXPECT_EQ(program.ExitStatus(), 0);
  std::vector<std::string> log = program.ErrLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(message(log.back()), "start google-chrome: No such file or directory");
  EXPECT_EQ(program.Out().rfind("Talvane DESKTOP Start..\n", 0), 0u) << program.Out();
  EXPECT_TRUE(stdfs::is_empty(program.Folder() + "/tmp")) << "no profile folder is left behind";
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST_F(Desktop, OnlyTheWindowAndHoldersOfTheSecretGetIn) {
  ProgramRun program(run("a"), Browser::kAsIs);
  json session = program.Session();
  unsigned short port = program.Port();
  EXPECT_EQ(session["url"], "http://127.0.0.1:" + std::to_string(port));
  std::string token = session.value("token", "");
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;

  // The user's files are the user's alone.
  std::string folder = program.Folder() + "/home/.Quorvex";
  EXPECT_EQ(modeOf(folder), 0700u);
  for (const char* file : {"/session.json", "/production.db"})
    EXPECT_EQ(modeOf(folder + file), 0600u) << file;

  // Another local program: refused without the secret, served with it.
  testing::HttpRequest stranger;
  stranger.target = "/api/v1/invoice";
  stranger.withSecret = false;
  testing::HttpResult refused = testing::Send(port, stranger);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, R"({"error":{"message":"Unauthorized"}})");
  stranger.headers = {{"Authorization", "Bearer " + std::string(64, '0')}};
  EXPECT_EQ(testing::Send(port, stranger).status, 401);
  stranger.headers = {{"Authorization", "Bearer " + token}};
  EXPECT_EQ(testing::Send(port, stranger).status, 200);

  // Nor can it reach the browser: once the window has loaded from the server, only the server listens.
  ASSERT_TRUE(eventually([&] { return program.BrowserReachedServer(); })) << program.Err();
  EXPECT_EQ(program.ListeningPorts(), std::set<unsigned short>{port});
  EXPECT_FALSE(stdfs::exists(program.Flag("user-data-dir") + "/DevToolsActivePort"));

  // The secret is on no command line and in no log.
  for (const std::string& arg : program.BrowserArgs()) EXPECT_EQ(arg.find(token), std::string::npos) << arg;
  EXPECT_EQ(program.Out().find(token), std::string::npos);
  EXPECT_EQ(program.Err().find(token), std::string::npos);

  // The browser's end (as when the user closes the window) ends the program and takes the file along.
  kill(program.BrowserPid(), SIGTERM);
  EXPECT_EQ(program.ExitStatus(), 0) << program.Err();
  EXPECT_FALSE(stdfs::exists(program.SessionPath()));
}

TEST_F(Desktop, AHalfSentBodyOrAnIdleClientDoesNotKeepTheProgramAfterTheWindowCloses) {
  ProgramRun program(run("a"));
  std::string token = program.Session().value("token", "");
  unsigned short port = program.Port();
  // Past the start: the program has loaded its page, paused and found the heading.
  ASSERT_TRUE(User(program).AwaitSteadyDocument(std::chrono::seconds(7))) << program.Err();

  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
  asio::ip::tcp::socket halfSent(io), idle(io);
  halfSent.connect(server);
  idle.connect(server);
  asio::write(
      halfSent,
      asio::buffer("POST /api/v1/customer HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                   "\r\nAuthorization: Bearer " + token +
                   "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{\"name\": \""));

  auto closed = Clock::now();
  kill(program.BrowserPid(), SIGTERM);
  EXPECT_EQ(program.ExitStatus(), 0) << program.Err();
  EXPECT_LT(Clock::now() - closed, std::chrono::seconds(10)) << "the clients held the program";
  EXPECT_EQ(message(program.ErrLines().back()), "End.") << program.Err();
}

TEST_F(Desktop, InvoicesPrintToPdfInAHeadlessBrowserThatEndsWithTheProgram) {
  ProgramRun program(run("a"), Browser::kAsIs);
  std::string token = program.Session().value("token", "");
  unsigned short port = program.Port();
  pid_t window = program.BrowserPid();
  ASSERT_TRUE(eventually([&] { return program.BrowserReachedServer(); })) << program.Err();
  testing::RememberSecret(port, token);

  testing::HttpRequest save;
  save.method = "POST";
  save.target = "/api/v1/invoice";
  save.headers = {{"Content-Type", "application/json"}};
  save.body = R"({"invoice_vat": "true", "invoice_date": "2026-03-01", "invoice_town": "Kraków",
    "invoice_number": "FV/1/2026", "c_name": "Łąka Sp. z o.o.", "c_postcode": "30-001", "c_town": "Kraków",
    "c_address_1": "Długa 1", "me_name": "Żółw", "me_postcode": "00-001", "me_town": "Warszawa",
    "me_address_1": "Krótka 2", "me_nip": "5260250274", "payment_type": "1",
    "items": [{"product_name": "Usługa", "unit": "szt.", "quantity": "1", "price": "10", "vat_rate": "23"}]})";
  testing::HttpResult saved = testing::Send(port, save);
  ASSERT_EQ(saved.status, 200) << saved.body;

  testing::HttpRequest pdf;
  pdf.target = "/api/v1/invoice/" + std::to_string(json::parse(saved.body)["data"]["ID"].get<int>()) + "/pdf";
  testing::HttpResult printed = testing::Send(port, pdf);
  ASSERT_EQ(printed.status, 200) << printed.body;
  EXPECT_EQ(printed.Header("Content-Type"), "application/pdf");
  EXPECT_EQ(printed.body.substr(0, 5), "%PDF-");
  // A second browser printed it, a headless one: the window's own would show the page as a window.
  pid_t printing = program.BrowserPid();
  EXPECT_NE(printing, window);
  std::vector<std::string> args = program.BrowserArgs();
  EXPECT_NE(std::find(args.begin(), args.end(), "--headless"), args.end());

  // Closing the window ends the program and the printing browser, and leaves no profile behind (the
  // browser's own temporary files are its own).
  kill(window, SIGTERM);
  EXPECT_EQ(program.ExitStatus(), 0) << program.Err();
  EXPECT_TRUE(eventually([&] { return kill(printing, 0) != 0; }));
  std::string left;
  for (const auto& entry : stdfs::directory_iterator(program.Folder() + "/tmp")) {
    if (entry.path().filename().string().rfind("quorvex-browser-", 0) == 0)
      left += entry.path().string() + " ";
  }
  EXPECT_EQ(left, "") << program.Err();
  testing::ForgetSecret(port);
}

TEST_F(Desktop, APdfWindowLeftOpenDoesNotKeepTheProgramAfterItsWindowCloses) {
  ProgramRun program(run("a"));
  User user(program);
  user.RunInEveryDocument(kPageScript);
  ASSERT_TRUE(consoleReached(program)) << program.Err();
  ASSERT_TRUE(user.AwaitSteadyDocument(std::chrono::seconds(7)));
  const pid_t window = program.WindowPid();

  const json id = user.Evaluate(
      R"(fetch("/api/v1/invoice", {method: "POST", headers: {"Content-Type": "application/json"},
    body: JSON.stringify({invoice_vat: "true", invoice_date: "2026-03-01", invoice_town: "Kraków",
      invoice_number: "FV/9/2026", c_name: "Łąka", c_postcode: "30-001", c_town: "Kraków", c_address_1: "Długa 1",
      me_name: "Żółw", me_postcode: "00-001", me_town: "Warszawa", me_address_1: "Krótka 2", me_nip: "5260250274",
      payment_type: "1", items: [{product_name: "Usługa", unit: "szt.", quantity: "1", price: "10", vat_rate: "23"}]})})
    .then(r => r.json()).then(b => b.data.ID))");
  ASSERT_TRUE(id.is_number()) << id;
  // "Drukuj PDF" as the page does it.
  EXPECT_EQ(user.Evaluate("navigator.pdfViewerEnabled"), true);
  EXPECT_EQ(user.Evaluate("import('/assets/talvane-form-invoice.js').then(m => m.showInvoicePdf(" +
                              id.dump() + ", 'FV-9-2026.pdf')).then(() => 'shown', e => String(e))",
                          true),
            "shown");
  std::vector<std::string> others;
  ASSERT_TRUE(eventually([&] { return !(others = user.OtherPages()).empty(); })) << user.Targets();
  // A window of its own without tabs or an address bar.
  EXPECT_EQ(user.EvaluateIn(others.front(), "window.toolbar.visible"), false);

  user.CloseOnlyTheWindow();
  EXPECT_EQ(program.ExitStatus(), 0) << program.Err();
  EXPECT_TRUE(eventually([&] { return kill(window, 0) != 0; }));
  std::vector<std::string> log = program.ErrLines();
  ASSERT_GE(log.size(), 2u) << program.Err();
  EXPECT_EQ(message(log.back()), "End.");
}

TEST(DesktopStart, AServerThatCannotListenEndsTheProgramWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DesktopServer refusing{
      [](const std::string&, unsigned short) {
        throw std::system_error(std::make_error_code(std::errc::address_in_use), "bind");
      },
      [] {},
      "secret",
  };
  EXPECT_EXIT(Start(refusing), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace quorvex::program

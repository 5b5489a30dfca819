// What the SMTP double does the same on every system: its folder, plan and inbox.
#include "support/smtp_double.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace quorvex::testing {

// A file that cannot be opened reads as "", which lets the constructor poll for the server's
// output before it exists.
std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SmtpDouble::~SmtpDouble() {
  // The process ends first, so it cannot write into the folder while it is being removed.
  Kill();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void SmtpDouble::Plan(const nlohmann::json& actions) {
  const auto path = folder_ / "plan.json";
  // Written under another name and renamed into place, so a reader finds the old plan or the whole
  // new one.
  std::ofstream(path.string() + ".new") << actions.dump();
  std::filesystem::rename(path.string() + ".new", path);
}

std::vector<nlohmann::json> SmtpDouble::Received() const {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "inbox")) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // directory_iterator gives no fixed order, so the file names decide it.
  std::sort(files.begin(), files.end());
  std::vector<nlohmann::json> out;
  for (const auto& f : files) out.push_back(nlohmann::json::parse(ReadWholeFile(f)));
  return out;
}

std::vector<nlohmann::json> SmtpDouble::WaitFor(std::size_t n, int seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<nlohmann::json> got = Received();
  while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    got = Received();
  }
  // After the deadline this may hold fewer than n messages, and no exception tells of it.
  return got;
}

std::string SmtpDouble::Raw(std::size_t n) const {
  // File names count from 1: message 0 is 0001.eml.
  return ReadWholeFile(folder_ / "inbox" / fmt::format("{:04}.eml", n + 1));
}

}  // namespace quorvex::testing

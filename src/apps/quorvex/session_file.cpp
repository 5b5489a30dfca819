#include "apps/quorvex/session_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "initializers/folders.h"
#include "platform/files/private_files.h"
#include "utils/fs/path.h"

namespace quorvex::program {
namespace {

// The path and secret this process wrote last: a second run over the same home replaces the file, and
// the first run's end must not remove the second's.
std::mutex written;
std::string writtenPath;
std::string writtenSecret;

}  // namespace

std::string SessionFilePath() { return initializers::AppPathResolve(kSessionFile); }

void WriteSessionFile(const std::string& url, const std::string& secret) {
  static std::once_flag removeAtExit;
  std::call_once(removeAtExit, [] { std::atexit(RemoveSessionFile); });
  std::string path = SessionFilePath();
  std::string temporary = path + ".new";
  std::error_code ignored;
  std::filesystem::remove(fs::PathOf(temporary), ignored);
  {
    // Private before the secret goes in: the file is created empty, narrowed, then written.
    std::ofstream(fs::PathOf(temporary), std::ios::binary | std::ios::trunc).flush();
    files::MakePrivate(temporary);
    std::ofstream out(fs::PathOf(temporary), std::ios::binary | std::ios::trunc);
    out << nlohmann::json{{"url", url}, {"token", secret}}.dump() << "\n";
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  std::error_code error;
  std::filesystem::rename(fs::PathOf(temporary), fs::PathOf(path), error);
  if (error) throw std::runtime_error("cannot write " + path + ": " + error.message());
  std::lock_guard lock(written);
  writtenPath = path;
  writtenSecret = secret;
}

void RemoveLeftOverSessionFile() {
  std::error_code ignored;
  std::filesystem::remove(SessionFilePath(), ignored);
  std::filesystem::remove(SessionFilePath() + ".new", ignored);
}

void RemoveSessionFile() {
  std::lock_guard lock(written);
  if (writtenPath.empty()) return;
  std::ifstream in(fs::PathOf(writtenPath), std::ios::binary);
  nlohmann::json session = nlohmann::json::parse(in, nullptr, false);
  in.close();
  if (session.is_object() && session.value("token", "") == writtenSecret) {
    std::error_code ignored;
    std::filesystem::remove(fs::PathOf(writtenPath), ignored);
  }
  writtenPath.clear();
  writtenSecret.clear();
}

}  // namespace quorvex::program

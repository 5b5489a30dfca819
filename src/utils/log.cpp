#include "utils/log.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "utils/log_files.h"

namespace quorvex {
namespace {

spdlog::logger& logger() {
  static std::shared_ptr<spdlog::logger> instance = [] {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto created = std::make_shared<spdlog::logger>("quorvex", sink);
    created->set_pattern("%Y/%m/%d %H:%M:%S %v");
    created->set_level(spdlog::level::info);
    created->flush_on(spdlog::level::info);
    return created;
  }();
  return *instance;
}

std::mutex& stdoutMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

void LogLine(std::string_view line) { logger().info("{}", line); }

void LogToFolder(const std::string& folder) {
  const std::filesystem::path path(std::u8string(folder.begin(), folder.end()));
  std::filesystem::create_directories(path);
  const std::u8string file = (path / "quorvex.log").u8string();
  try {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(std::string(file.begin(), file.end()),
                                                                       5 * 1024 * 1024, 4);
    logger().sinks().assign({sink});
  } catch (const spdlog::spdlog_ex& e) {
    throw std::runtime_error(e.what());
  }
}

void Print(std::string_view text) {
  std::lock_guard lock(stdoutMutex());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace quorvex

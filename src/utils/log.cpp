#include "utils/log.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "utils/log_file.h"
#include "utils/log_files.h"

namespace quorvex {
namespace {

constexpr const char* kPattern = "%Y/%m/%d %H:%M:%S %v";

// Standard error through the C library's stream, as spdlog's own sink writes it on POSIX. spdlog's sink
// on Windows keeps the system handle the stream had when it was made, so what later redirects standard
// error (a test reading the log) would not see the lines.
// Its lines end in "\n" on every system (spdlog's default is "\r\n" on Windows, where the C library's
// text stream already writes "\n" as "\r\n").
class StandardErrorSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  StandardErrorSink() { set_pattern_(kPattern); }

 protected:
  void set_pattern_(const std::string& pattern) override {
    set_formatter_(
        std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::local, "\n"));
  }
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t line;
    formatter_->format(message, line);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  void flush_() override { std::fflush(stderr); }
};

// The standard error stream, and the log file when there is one.
std::shared_ptr<spdlog::sinks::dist_sink_mt>& fileSinks() {
  static auto sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  return sinks;
}

spdlog::logger& logger() {
  static std::shared_ptr<spdlog::logger> instance = [] {
    spdlog::sinks_init_list sinks = {std::make_shared<StandardErrorSink>(), fileSinks()};
    auto created = std::make_shared<spdlog::logger>("quorvex", sinks);
    created->set_pattern(kPattern);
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

void LogToFile(const std::string& path, std::size_t maxBytes, std::size_t kept) {
  logger();  // made before its sinks change
  if (path.empty()) {
    fileSinks()->set_sinks({});
    return;
  }
  try {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, maxBytes, kept);
    file->set_pattern(kPattern);
    fileSinks()->set_sinks({file});
  } catch (const std::exception& e) {
    fileSinks()->set_sinks({});
    throw std::runtime_error(std::string("no log file: ") + e.what());
  }
}

void LogToFolder(const std::string& folder) {
  const std::filesystem::path path(std::u8string(folder.begin(), folder.end()));
  const std::u8string file = (path / "quorvex.log").u8string();
  LogToFile(std::string(file.begin(), file.end()), 5 * 1024 * 1024, 4);
  // Nobody reads the standard error of a windowed program: the file is the log.
  logger().sinks().assign({fileSinks()});
}

void LogToStandardError() {
  LogToFile("");
  logger().sinks().assign({std::make_shared<StandardErrorSink>(), fileSinks()});
}

void Print(std::string_view text) {
  std::lock_guard lock(stdoutMutex());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace quorvex

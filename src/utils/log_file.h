#pragma once
// The log file beside the standard error stream: rotated and bounded, so that the logs of a program
// left running for years never fill the disk.

#include <cstddef>
#include <string>

namespace quorvex {

// The log file's size before it is rotated, and the number of old files kept.
inline constexpr std::size_t kLogFileBytes = 1 << 20;
inline constexpr std::size_t kLogFilesKept = 3;

// From now on, log lines (LogLine, utils/log.h) also go to the file at path (its folder is made when
// missing), which is rotated: once it would pass maxBytes it becomes "<name>.1.<ext>" (the older ones
// moving up) and at most `kept` old files stay, so the logs never take more than (kept + 1) × maxBytes.
// Replaces the file of an earlier call; an empty path stops writing to a file. Throws
// std::runtime_error when the file cannot be opened (the lines still go to standard error).
void LogToFile(const std::string& path, std::size_t maxBytes = kLogFileBytes,
               std::size_t kept = kLogFilesKept);

}  // namespace quorvex

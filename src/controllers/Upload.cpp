#include "controllers/Upload.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>

#include "platform/files/new_file.h"
#include "platform/http/middleware.h"
#include "platform/http/multipart.h"
#include "utils/fs/path.h"
#include "utils/log.h"

namespace quorvex::controllers {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kOk = R"({"data":"ok"})";
constexpr const char* kFailed = R"({"data":"failed"})";

// Uploads and removals take turns, so that two of them never interleave on one file.
std::mutex& fileChanges() {
  static std::mutex changes;
  return changes;
}

// Creates a new file beside target, with the same extension (the hook may choose the format by it),
// and writes bytes into it. Returns its path; throws std::runtime_error with the cause.
std::string writeBeside(const std::string& target, const std::string& bytes) {
  stdfs::path path = fs::PathOf(target);
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    stdfs::path candidate =
        path.parent_path() / fs::PathOf(fs::TextOf(path.stem()) + ".upload-" +
                                        fmt::format("{:08x}", random()) + fs::TextOf(path.extension()));
    std::FILE* raw = files::CreateNewFile(fs::TextOf(candidate));  // never an existing file
    if (!raw) {
      if (errno == EEXIST && attempt < 8) continue;
      throw std::runtime_error(fmt::format("open {}: {}", fs::TextOf(candidate), std::strerror(errno)));
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), raw) == bytes.size();
    bool closed = std::fclose(raw) == 0;
    if (!written || !closed) {
      int error = errno;
      std::error_code ignored;
      stdfs::remove(candidate, ignored);
      throw std::runtime_error(fmt::format("write {}: {}", fs::TextOf(candidate), std::strerror(error)));
    }
    return fs::TextOf(candidate);
  }
}

// Writes the upload beside SavePath, lets the hook check it, then renames it over SavePath.
// Returns whether SavePath was replaced; the temporary file never outlives the call.
bool replaceWithUpload(const IndexUploadRouterOpts& opts, const std::string& bytes) {
  std::lock_guard lock(fileChanges());
  std::string temporary;
  try {
    temporary = writeBeside(opts.SavePath, bytes);
  } catch (const std::exception& e) {
    LogLine(e.what());
    return false;
  }
  auto discard = [&] {
    std::error_code ignored;
    stdfs::remove(fs::PathOf(temporary), ignored);
  };
  if (opts.HookAfterUpload) {
    try {
      opts.HookAfterUpload(temporary);
    } catch (const std::exception& e) {
      Logf("File not saved, {} kept as it was: {}", opts.SavePath, e.what());
      discard();
      return false;
    }
  }
  std::error_code ec;
  stdfs::rename(fs::PathOf(temporary), fs::PathOf(opts.SavePath), ec);
  if (ec) {
    Logf("rename {} {}: {}", temporary, opts.SavePath, ec.message());
    discard();
    return false;
  }
  Logf("File saved: {}", opts.SavePath);
  return true;
}

}  // namespace

http::Handler IndexUploadRouter(IndexUploadRouterOpts opts) {
  return [opts = std::move(opts)](http::Context& ctx) {
    LogLine(std::string(58, '=') + "Uploading Start");
    std::vector<http::FormPart> parts;
    const http::FormPart* file = nullptr;
    try {
      parts = http::ParseMultipartForm(ctx.Req());
      file = http::FindFile(parts, opts.FormFileField);
      if (!file) throw http::FormError("no file in the form field \"" + opts.FormFileField + "\"");
    } catch (const http::FormError& e) {
      Logf("Error {}", e.what());
      ctx.Status(200).SendJSON(kFailed);
      return;
    }
    if (opts.SavePath.empty()) {
      LogLine("Error SavePath is empty");
      ctx.Status(200).SendJSON(kFailed);
      return;
    }
    LogLine("SavePath is not empty");
    bool replaced = replaceWithUpload(opts, file->data);
    ctx.Status(200).SendJSON(replaced ? kOk : kFailed);
  };
}

http::Handler DeleteFileRouter(DeleteFileRouterOpts opts) {
  return [opts = std::move(opts)](http::Context& ctx) {
    std::error_code ec;
    bool removed;
    {
      std::lock_guard lock(fileChanges());
      removed = stdfs::remove(fs::PathOf(opts.Path), ec);
    }
    if (!removed) {
      if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
      Logf("remove {}: {}", opts.Path, ec.message());
      ctx.Status(200).SendJSON(kFailed);
      return;
    }
    ctx.Status(200).SendJSON(kOk);
  };
}

http::Handler SendFileRouter(SendFileRouterOpts opts) {
  return [opts = std::move(opts)](http::Context& ctx) {
    std::error_code ec;
    auto status = stdfs::status(fs::PathOf(opts.Path), ec);
    if (status.type() == stdfs::file_type::not_found || stdfs::is_directory(status)) {
      ctx.Next();
      return;
    }
    // Read under the lock an upload holds while it replaces the file: on Windows a file held open
    // cannot be renamed over, and a reader would otherwise catch it between the two.
    std::lock_guard lock(fileChanges());
    std::ifstream in(fs::PathOf(opts.Path), std::ios::binary);
    if (ec || !in) throw std::runtime_error(fmt::format("failed to open: {}", opts.Path));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error(fmt::format("failed to read: {}", opts.Path));
    // The file changes with each upload: the browser asks again each time (the entity tag keeps
    // that cheap).
    ctx.Set("Cache-Control", "no-cache");
    ctx.Status(200).Send(std::move(bytes), http::ContentTypeOf(opts.Path));
  };
}

}  // namespace quorvex::controllers

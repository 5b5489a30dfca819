#pragma once
// Handlers for one file of the application folder: upload (replace it), removal, and serving it.
// Changes to files through these handlers are serialised.

#include <functional>
#include <string>

#include "platform/http/context.h"

namespace quorvex::controllers {

struct IndexUploadRouterOpts {
  // Name of the multipart form field that carries the file.
  std::string FormFileField;
  // Full path of the file that an upload replaces.
  std::string SavePath;
  // Checks and rewrites an uploaded file in place before it replaces SavePath; a thrown exception
  // refuses the upload. The path it gets is a temporary file beside SavePath, with the same extension.
  std::function<void(const std::string& path)> HookAfterUpload;
};

// POST handler: takes the file of the form field, writes it to a temporary file beside SavePath, runs
// HookAfterUpload on it and only then renames it over SavePath. Answers 200 {"data": "ok"} when
// SavePath was replaced, and 200 {"data": "failed"} (SavePath left as it was) when the request has no
// such file, the file cannot be written, or the hook refuses it. Each step is logged.
http::Handler IndexUploadRouter(IndexUploadRouterOpts opts);

struct DeleteFileRouterOpts {
  // The file that the handler removes.
  std::string Path;
};

// Removes the file: 200 {"data": "ok"}; when it cannot be removed (also when there is none) the
// failure is logged and the answer is 200 {"data": "failed"}.
http::Handler DeleteFileRouter(DeleteFileRouterOpts opts);

struct SendFileRouterOpts {
  // The file that the handler serves.
  std::string Path;
};

// GET/HEAD handler: the file's bytes with the content type of its extension, read at each request;
// when there is no such file the request is handed on to the next matching handler.
http::Handler SendFileRouter(SendFileRouterOpts opts);

}  // namespace quorvex::controllers

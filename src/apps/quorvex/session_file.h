#pragma once
// The session file: "<application folder>/session.json" tells the user's own tools (and the tests) the
// address of the running server and its secret. Only the user can read it; it goes when the run ends.

#include <string>

namespace quorvex::program {

inline constexpr const char* kSessionFile = "session.json";

// The session file's path in the application folder.
std::string SessionFilePath();

// Writes {"url": url, "token": secret} to the session file, mode 0600, replacing an older one, and
// removes it when the process exits through std::exit (not _Exit). Throws std::runtime_error when it cannot
// be written.
void WriteSessionFile(const std::string& url, const std::string& secret);

// Removes a session file that an earlier run left behind (killed before it could remove it), at the
// start of a run, before this run writes its own.
void RemoveLeftOverSessionFile();

// Removes the session file this process wrote, now; nothing when there is none or when another run
// has replaced it since.
void RemoveSessionFile();

}  // namespace quorvex::program

#pragma once
// A DevTools WebSocket for the tests only. The program's browser speaks over its pipe and opens no
// port; a test's browser wrapper may add --remote-debugging-port=0 so that the test can stand in for
// the user (run scripts in the page, close the window) through a second connection.

#include <memory>
#include <string>

#include "platform/browser/devtools.h"

namespace quorvex::testing {

// The messages of the WebSocket at address ("ws://127.0.0.1:<port>/devtools/browser/<id>"). Throws
// browser::DevToolsError when it cannot connect.
std::unique_ptr<browser::MessageChannel> DevToolsSocket(const std::string& address);

// The address from a profile's DevToolsActivePort file, or "" while there is none.
std::string DevToolsAddressOf(const std::string& profileFolder);

}  // namespace quorvex::testing

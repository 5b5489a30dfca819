#pragma once
// A connection to the browser's DevTools protocol: commands with their answers, events, and the loss of
// the connection (which means that the browser has ended). The messages travel over a MessageChannel:
// the browser's debugging pipe in the program.

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex::browser {

class ByteChannel;

// A command that the browser answered with an error, or a connection that could not be made; what() is
// the browser's or the channel's message.
class DevToolsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The connection to the browser ended while waiting: the window was closed or the browser has ended.
class ConnectionLost : public DevToolsError {
 public:
  ConnectionLost() : DevToolsError("browser connection lost: the window was closed") {}
};

// One event of the protocol; sessionId is empty for the browser's own events.
struct DevToolsEvent {
  std::string method;
  nlohmann::json params;
  std::string sessionId;
};

// Whole protocol messages, in order, both ways.
class MessageChannel {
 public:
  virtual ~MessageChannel() = default;
  // Sends one message; false once the channel has ended. Callers serialise their sends.
  virtual bool Send(const std::string& message) = 0;
  // Blocks until a whole message has arrived; nothing at the end of the channel.
  virtual std::optional<std::string> Receive() = 0;
  // Ends the channel from this side: a blocked Receive returns nothing. Safe from any thread.
  virtual void Close() = 0;
};

// The messages of the browser's debugging pipe: each one JSON text followed by a NUL byte.
std::unique_ptr<MessageChannel> PipeMessages(std::unique_ptr<ByteChannel> pipe);

class DevToolsConnection {
 public:
  using EventHandler = std::function<void(const DevToolsEvent&)>;
  using CloseHandler = std::function<void()>;

  static constexpr std::chrono::milliseconds kNoLimit = std::chrono::milliseconds::max();

  // Speaks the protocol over channel, reading it on a thread of its own.
  explicit DevToolsConnection(std::unique_ptr<MessageChannel> channel);
  // Closes the connection and stops its thread.
  ~DevToolsConnection();
  DevToolsConnection(const DevToolsConnection&) = delete;
  DevToolsConnection& operator=(const DevToolsConnection&) = delete;

  // Sends a command (to a page's session when sessionId is given) and waits for its result. Throws
  // DevToolsError with the browser's error message, "no answer to <method> within <n> ms" when the
  // answer does not come within timeout, or ConnectionLost.
  nlohmann::json Call(std::string_view method, nlohmann::json params = nlohmann::json::object(),
                      std::string_view sessionId = {}, std::chrono::milliseconds timeout = kNoLimit);

  // Adds a handler for every event. Handlers run on the connection's own thread in the order the events
  // arrive; they must return quickly and must not call Call.
  void OnEvent(EventHandler handler);
  // Adds a handler run once, on the connection's thread, when the connection has ended.
  void OnClose(CloseHandler handler);

  // Waits until the connection has ended.
  void WaitClosed();
  // Waits at most timeout; true when the connection has ended.
  bool WaitClosedFor(std::chrono::milliseconds timeout);
  bool Closed() const;
  // Ends the connection from this side.
  void Close();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvex::browser

/*
 * Gets a free TCP port by letting the system choose one for a short-lived localhost listener,
 * which closes on return.
 */
#include "utils/port.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <system_error>

namespace quorvex::utils {

unsigned short RandomPort() {
  namespace asio = boost::asio;
  using asio::ip::tcp;
  asio::io_context io;
  try {
    tcp::resolver resolver(io);
    auto endpoints = resolver.resolve("localhost", "0");
    // Not a Boost error, so it passes the handler below unchanged.
    if (endpoints.empty()) throw std::system_error(std::make_error_code(std::errc::address_not_available));
    tcp::acceptor acceptor(io);
    // Only the first resolved address is tried, so the port is known free for that address alone.
    tcp::endpoint endpoint = endpoints.begin()->endpoint();
    acceptor.open(endpoint.protocol());
    acceptor.bind(endpoint);
    acceptor.listen();
    return acceptor.local_endpoint().port();
  } catch (const boost::system::system_error& e) {
    // Boost's error codes convert to the standard ones, so callers need only know std::system_error.
    throw std::system_error(e.code(), "listen localhost:0");
  }
}

}  // namespace quorvex::utils

/*
 * Checks that RandomPort returns a nonzero port that can be bound on loopback straight away.
 */
#include "utils/port.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace quorvex::utils {
namespace {

TEST(RandomPort, GivesAFreePortThatTheCallerCanListenOn) {
  namespace asio = boost::asio;
  unsigned short port = RandomPort();
  EXPECT_NE(port, 0);
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  EXPECT_EQ(acceptor.local_endpoint().port(), port);
  // The acceptor still holds the first port here, so a second call has to return another one.
  EXPECT_NE(RandomPort(), port) << "a port in use is not handed out";
}

}  // namespace
}  // namespace quorvex::utils

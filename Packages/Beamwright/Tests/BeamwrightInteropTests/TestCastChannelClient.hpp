#pragma once
// TestCastChannelClient: a minimal Cast V2 sender for the interop test: TLS
// over Asio accepting any server certificate (a cast device's is self-signed),
// our frame and envelope codecs on the wire. Used from one coroutine at a
// time, so at most one write is ever in flight.

#include "Beamwright/Internal/Transport/CastV2/CastV2ChannelMessage.hpp"
#include "Beamwright/Internal/Transport/CastV2/CastV2FrameDeframer.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

namespace beamwright::testing {

class TestCastChannelClient {
 public:
  explicit TestCastChannelClient(const boost::asio::any_io_executor& executor);

  boost::asio::awaitable<void> connect(unsigned short port);
  // By value: the coroutine must own what it sends.
  boost::asio::awaitable<void> send(CastV2ChannelMessage message);
  // The next message that decodes; bodies that fail to decode are skipped.
  boost::asio::awaitable<CastV2ChannelMessage> receive();

 private:
  boost::asio::ssl::context context_;
  boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream_;
  CastV2FrameDeframer deframer_;
};

}  // namespace beamwright::testing

#include "TestCastChannelClient.hpp"

#include "Beamwright/Internal/Transport/CastV2/CastV2ChannelMessageCodec.hpp"
#include "Beamwright/Internal/Transport/CastV2/CastV2FrameCodec.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>

namespace beamwright::testing {

namespace asio = boost::asio;

// context_ is declared before stream_ in the class, so it is fully constructed before stream_ is
// built from it.
TestCastChannelClient::TestCastChannelClient(const asio::any_io_executor& executor)
    : context_(asio::ssl::context::tls_client), stream_(executor, context_) {
  // A cast device presents a self-signed certificate: the peer rule accepts any.
  stream_.set_verify_mode(asio::ssl::verify_none);
  context_.set_options(asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
}

asio::awaitable<void> TestCastChannelClient::connect(unsigned short port) {
  co_await stream_.next_layer().async_connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                              asio::use_awaitable);
  co_await stream_.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
}

asio::awaitable<void> TestCastChannelClient::send(CastV2ChannelMessage message) {
  const auto frame =
      CastV2FrameCodec::encodeFrameBody(CastV2ChannelMessageCodec::encode(message.route, message.payload));
  // async_write completes only after the whole frame has been written or an error has occurred.
  co_await asio::async_write(stream_, asio::buffer(frame), asio::use_awaitable);
}

asio::awaitable<CastV2ChannelMessage> TestCastChannelClient::receive() {
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    // Frames already buffered are drained first, so one read that carried several frames serves
    // several receive calls.
    auto result = deframer_.next();
    if (result.kind == CastV2FrameDeframer::Result::Kind::invalid) {
      // An invalid frame header, such as one announcing an oversized body, ends receive with the
      // deframer's CastError.
      throw *result.error;
    }
    if (result.kind == CastV2FrameDeframer::Result::Kind::frame) {
      try {
        co_return CastV2ChannelMessageCodec::decodeTransportMessage(result.body);
      } catch (const CastError&) {
        // A body that fails envelope decoding is skipped, and the loop looks for the next frame.
        continue;
      }
    }
    // Reads at most 4096 bytes at a time. The deframer accumulates partial frames across reads.
    const auto count = co_await stream_.async_read_some(asio::buffer(buffer), asio::use_awaitable);
    deframer_.feed(std::span(buffer.data(), count));
  }
}

}  // namespace beamwright::testing

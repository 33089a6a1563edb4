/*
 * Tests the Cast frame layer. `CastV2FrameCodec` writes a four-byte big-endian length before each
 * body, and `CastV2FrameDeframer` buffers reads of any size and returns whole bodies. The deframer
 * has two forms. `append` returns every complete body and throws on a bad header. `feed` followed
 * by `next` yields one `Result` at a time: `frame`, `invalid` or `needMore`. `pendingByteCount`
 * shows what stays buffered between calls. The default limit accepts a 1,048,576-byte body, and a
 * constructor argument sets a smaller one.
 */
#include "Beamwright/Internal/Transport/CastV2/CastV2FrameDeframer.hpp"

#include "Transport/CastV2WireBytes.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

using testing::Bytes;
using testing::concat;
using testing::frameOf;
using testing::textBody;

// Both deframer forms must report an over-limit header with exactly this error, compared in full.
const CastError oversized = CastError::invalidResponse("Cast frame exceeds max supported size");

// Builds only the length prefix, so a test can send a header whose body comes later or never.
Bytes header(std::uint32_t length) {
  const auto prefix = CastV2FrameCodec::encodeLength(length);
  return Bytes(prefix.begin(), prefix.end());
}

TEST(CastV2FrameCodec, prefixesTheBigEndianBodyLength) {
  EXPECT_EQ(frameOf(Bytes{1, 2, 3, 4, 5}), (Bytes{0, 0, 0, 5, 1, 2, 3, 4, 5}));
  // 0x01020304 comes out as 1, 2, 3, 4: most significant byte first.
  EXPECT_EQ(header(0x01020304), (Bytes{1, 2, 3, 4}));
  // 2^32−1 is the largest length four bytes can hold; one more throws `invalidArgument`.
  EXPECT_EQ(CastV2FrameCodec::encodeLength(4'294'967'295ULL), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  try {
    CastV2FrameCodec::encodeLength(4'294'967'296ULL);
    FAIL() << "a 2^32-byte body cannot be framed";
  } catch (const CastError& error) {
    EXPECT_EQ(error, CastError::invalidArgument("Cast frame too large to encode"));
  }
}

TEST(CastV2FrameDeframer, frameSplitByteByByteYieldsItsBodyOnceFromTheLastByte) {
  const auto body = textBody(R"({"type":"PING"})");
  const auto frame = frameOf(body);
  CastV2FrameDeframer deframer;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // With one byte per call, the body appears only once its last byte is in, never in part.
    const auto bodies = deframer.append(std::span(&frame[i], 1));
    if (i + 1 < frame.size()) {
      ASSERT_TRUE(bodies.empty()) << "byte " << i;
    } else {
      ASSERT_EQ(bodies.size(), 1U);
      EXPECT_EQ(bodies[0], body);
    }
  }
  EXPECT_EQ(deframer.pendingByteCount(), 0U);
}

TEST(CastV2FrameDeframer, manyFramesInOneReadAndAHeaderSplitAcrossReads) {
  const auto first = textBody("1");
  const auto second = Bytes{};  // a zero-length frame is an empty body
  const auto third = textBody("3");
  const auto thirdFrame = frameOf(third);
  const auto stream = concat({frameOf(first), frameOf(second), thirdFrame});
  // The third frame starts at the stream size minus that frame's size. Adding 2 ends the first
  // read two bytes into its four-byte header.
  const std::size_t cut = stream.size() - thirdFrame.size() + 2;  // two header bytes of the third

  CastV2FrameDeframer deframer;
  EXPECT_TRUE(deframer.append({}).empty()) << "an empty read changes nothing";
  const auto bodies = deframer.append(std::span(stream).first(cut));
  ASSERT_EQ(bodies.size(), 2U);
  EXPECT_EQ(bodies[0], first);
  EXPECT_EQ(bodies[1], second);
  // The two header bytes stay buffered, and an empty append neither drops nor completes them.
  EXPECT_EQ(deframer.pendingByteCount(), 2U);
  EXPECT_TRUE(deframer.append({}).empty());
  EXPECT_EQ(deframer.pendingByteCount(), 2U);

  const auto rest = deframer.append(std::span(stream).subspan(cut));
  ASSERT_EQ(rest.size(), 1U);
  EXPECT_EQ(rest[0], third);
  EXPECT_EQ(deframer.pendingByteCount(), 0U);
}

TEST(CastV2FrameDeframer, headerAtTheMaximumWaitsForItsBody) {
  CastV2FrameDeframer deframer;
  // A header exactly at the limit is accepted and waits for its body; the 4 pending bytes are the
  // header itself.
  EXPECT_TRUE(deframer.append(header(1'048'576)).empty());
  EXPECT_EQ(deframer.pendingByteCount(), 4U);
  Bytes body(1'048'576, 0x5A);
  const auto bodies = deframer.append(body);
  ASSERT_EQ(bodies.size(), 1U);
  EXPECT_EQ(bodies[0].size(), 1'048'576U);
}

TEST(CastV2FrameDeframer, oversizedHeaderFailsAndEmptiesTheBuffer) {
  const auto good = textBody("ok");
  // One good frame, then a header one byte over the limit, then three stray bytes.
  const auto chunk = concat({frameOf(good), header(1'048'577), Bytes{1, 2, 3}});

  CastV2FrameDeframer throwing;
  try {
    // `append` throws here, so its result, including the good body before the bad header, never
    // reaches the caller.
    throwing.append(chunk);
    FAIL() << "an oversized header must fail";
  } catch (const CastError& error) {
    EXPECT_EQ(error, oversized);
  }
  EXPECT_EQ(throwing.pendingByteCount(), 0U) << "the corrupt bytes must not stay buffered";

  // The pull form keeps the frame that arrived before the bad header.
  CastV2FrameDeframer pulling;
  pulling.feed(chunk);
  auto result = pulling.next();
  ASSERT_EQ(result.kind, CastV2FrameDeframer::Result::Kind::frame);
  EXPECT_EQ(result.body, good);
  result = pulling.next();
  ASSERT_EQ(result.kind, CastV2FrameDeframer::Result::Kind::invalid);
  EXPECT_EQ(*result.error, oversized);
  EXPECT_EQ(pulling.pendingByteCount(), 0U);
  // Once the bad header has been reported the buffer is empty, so the next call asks for more
  // bytes instead of repeating the error.
  EXPECT_EQ(pulling.next().kind, CastV2FrameDeframer::Result::Kind::needMore);

  // A smaller limit applies the same way.
  CastV2FrameDeframer small(8);
  // With a limit of 8, a header of 8 is accepted and 9 throws. A fresh deframer is used because
  // the first one still holds its pending header.
  EXPECT_TRUE(small.append(header(8)).empty());
  CastV2FrameDeframer smaller(8);
  EXPECT_THROW(smaller.append(header(9)), CastError);
}

TEST(CastV2FrameDeframer, badBodyBetweenGoodOnesCostsOnlyItself) {
  const auto first = textBody(R"({"type":"PING"})");
  const Bytes garbage{0xFF, 0xFF, 0xFF, 0x07, 0x00};
  const auto third = textBody(R"({"type":"PONG"})");
  CastV2FrameDeframer deframer;
  const auto bodies = deframer.append(concat({frameOf(first), frameOf(garbage), frameOf(third)}));
  // Framing never looks inside a body, so all three come out; only decoding rejects the middle
  // one.
  ASSERT_EQ(bodies.size(), 3U);

  std::vector<std::string> decoded;
  int failures = 0;
  for (const auto& body : bodies) {
    try {
      decoded.push_back(CastV2ChannelMessageCodec::decodeTransportMessage(body).payload.text());
    } catch (const CastError&) {
      ++failures;
    }
  }
  // The good messages keep their order around the rejected one.
  EXPECT_EQ(decoded, (std::vector<std::string>{R"({"type":"PING"})", R"({"type":"PONG"})"}));
  EXPECT_EQ(failures, 1);
}

}  // namespace
}  // namespace beamwright

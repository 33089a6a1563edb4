#include <gtest/gtest.h>

#include <QByteArray>

#include "Platform/Http/ReplyJson.hpp"

namespace {

// Objects nested `levels` deep, the outermost counted: {"a":{"a":...{}}}.
QByteArray nestedObjects(std::size_t levels) {
  QByteArray text;
  for (std::size_t i = 1; i < levels; ++i) text += R"({"a":)";
  text += "{}";
  text += QByteArray(static_cast<qsizetype>(levels - 1), '}');
  return text;
}

TEST(ReplyJsonTest, onlyAWholeObjectWithinTheDepthLimitIsRead) {
  const struct {
    const char* label;
    QByteArray body;
    bool read;
  } cases[] = {
      {"an object", R"({"results":[{"trackName":"A"}]})", true},
      {"an empty object", "{}", true},
      {"nested to the limit", nestedObjects(platform::kReplyJsonMaxDepth), true},
      {"nested one past the limit", nestedObjects(platform::kReplyJsonMaxDepth + 1), false},
      {"an array", R"([{"a":1}])", false},
      {"a string", R"("text")", false},
      {"null", "null", false},
      {"empty", "", false},
      {"cut short", R"({"a":)", false},
      {"trailing bytes", R"({"a":1} x)", false},
      {"an HTML error page", "<html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(platform::parseReplyObject(c.body).has_value(), c.read);
  }
  EXPECT_EQ(platform::parseReplyObject(R"({"a":1,"b":"x"})"), (boost::json::object{{"a", 1}, {"b", "x"}}));
}

}  // namespace

/*
 * Pins down CastError's observable contract: the exact text what() gives for each case, that this
 * text begins with the case's name, and the fixed numeric order of the Kind enumerators. It also
 * checks that an error can be caught as std::exception, and that equality and hashing take both
 * the case and every payload into account.
 */
#include "Beamwright/Public/Core/CastError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace beamwright {
namespace {

TEST(CastErrorTest, textFormStartsWithCaseNameAndShowsPayload) {
  struct Case {
    CastError error;
    std::string text;
  };
  // Cases without a payload render as their bare name. String payloads are quoted, with inner
  // quotes and backslashes escaped as the last case shows, and an absent code renders as nil.
  const std::vector<Case> cases{
      {CastError::discoveryFailed("no browser"), R"(discoveryFailed("no browser"))"},
      {CastError::connectionFailed("refused"), R"(connectionFailed("refused"))"},
      {CastError::disconnected(), "disconnected"},
      {CastError::timeout("cast request reply"), R"(timeout(operation: "cast request reply"))"},
      {CastError::unsupportedNamespace("urn:x"), R"(unsupportedNamespace("urn:x"))"},
      {CastError::unsupportedFeature("binary"), R"(unsupportedFeature("binary"))"},
      {CastError::invalidResponse("Missing message type in Cast payload"),
       R"(invalidResponse("Missing message type in Cast payload"))"},
      {CastError::requestFailed(std::nullopt, "INVALID_REQUEST"),
       R"(requestFailed(code: nil, message: "INVALID_REQUEST"))"},
      {CastError::loadFailed(-104, "LOAD_FAILED"), R"(loadFailed(code: -104, message: "LOAD_FAILED"))"},
      {CastError::noActiveMediaSession(), "noActiveMediaSession"},
      {CastError::invalidArgument(R"(say "hi" \ )"), R"(invalidArgument("say \"hi\" \\ "))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.what(), c.text);
    // rfind with start position 0 can match only at index 0, so a result of 0 means the text
    // begins with caseName for the error's kind.
    EXPECT_EQ(c.error.text().rfind(CastError::caseName(c.error.kind()), 0), 0u) << c.text;
  }
}

TEST(CastErrorTest, casesKeepDeclarationOrder) {
  // Inserting or reordering an enumerator shifts these raw values and fails the test.
  EXPECT_EQ(static_cast<int>(CastError::Kind::discoveryFailed), 0);
  EXPECT_EQ(static_cast<int>(CastError::Kind::disconnected), 2);
  EXPECT_EQ(static_cast<int>(CastError::Kind::timeout), 3);
  EXPECT_EQ(static_cast<int>(CastError::Kind::noActiveMediaSession), 9);
  EXPECT_EQ(static_cast<int>(CastError::Kind::invalidArgument), 10);
}

TEST(CastErrorTest, isCaughtAsStdException) {
  try {
    throw CastError::noActiveMediaSession();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("noActiveMediaSession"), std::string::npos);
  }
}

TEST(CastErrorTest, equalityComparesCaseAndEveryPayload) {
  EXPECT_EQ(CastError::timeout("a"), CastError::timeout("a"));
  EXPECT_NE(CastError::timeout("a"), CastError::timeout("b"));
  // Same text in another case is another error.
  EXPECT_NE(CastError::connectionFailed("x"), CastError::discoveryFailed("x"));
  // An absent code equals only an absent code.
  EXPECT_NE(CastError::requestFailed(std::nullopt, "m"), CastError::requestFailed(0, "m"));
  EXPECT_EQ(CastError::requestFailed(0, "m"), CastError::requestFailed(0, "m"));
  EXPECT_NE(CastError::requestFailed(1, "m"), CastError::loadFailed(1, "m"));
  EXPECT_EQ(CastError::disconnected(), CastError::disconnected());
  // Messages compare exactly: no case folding, no trimming.
  EXPECT_NE(CastError::invalidResponse("x"), CastError::invalidResponse("X"));
}

TEST(CastErrorTest, hashAgreesWithEquality) {
  std::unordered_set<CastError> set{CastError::requestFailed(std::nullopt, "m"), CastError::requestFailed(0, "m"),
                                    CastError::disconnected(), CastError::noActiveMediaSession(),
                                    CastError::timeout("t")};
  // There are five distinct members because a nil code and a 0 code differ. Reinserting equal
  // copies below must leave the size at 5, and lookup by an equal value must succeed.
  EXPECT_EQ(set.size(), 5u);
  set.insert(CastError::requestFailed(0, "m"));
  set.insert(CastError::timeout("t"));
  EXPECT_EQ(set.size(), 5u);
  EXPECT_TRUE(set.contains(CastError::requestFailed(std::nullopt, "m")));
}

}  // namespace
}  // namespace beamwright

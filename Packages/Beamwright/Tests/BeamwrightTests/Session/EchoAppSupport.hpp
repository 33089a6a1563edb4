#pragma once
// The scripted receiver's echo application for custom-namespace tests: its
// id and namespace as package values, launching it, and reading the JSON of
// what came back.

#include "Session/SessionTestHarness.hpp"

#include <boost/json/parse.hpp>

#include <string>
#include <vector>

namespace beamwright::testing {

inline CastAppID echoApp() { return CastAppID(ScriptedCastReceiver::echoAppID); }
inline CastNamespace echoNamespace() { return CastNamespace(ScriptedCastReceiver::echoNamespace); }

// Launches the echo application and waits until the session knows its
// transport and has joined it. The join (CONNECT, then a media GET_STATUS that
// takes a request id) runs in the background after the status arrives, so a
// test that counts ids or frames waits for its last frame first.
inline CastTransportID launchEchoApp(SessionHarness& harness) {
  runAwaitable(harness.io, harness.session->receiver()->launch(echoApp()));
  const auto app = runAwaitable(harness.io, harness.session->waitForApp(echoApp(), 5, 0.02));
  if (!app || !app->transportID) {
    throw std::runtime_error("the echo application did not start");
  }
  const auto transport = app->transportID->rawValue();
  const bool joined = harness.runUntilFrame(
      [&](const ScriptedCastReceiver::Entry& entry) {
        return entry.destinationID == transport && entry.namespace_ == CastNamespace::media().rawValue() &&
               entry.payloadUTF8.find("GET_STATUS") != std::string::npos;
      },
      std::chrono::seconds(30));
  if (!joined) {
    throw std::runtime_error("the session did not join the echo application");
  }
  return *app->transportID;
}

inline JSONValue::Object typed(const std::string& type) { return {{"type", JSONValue(type)}}; }

inline boost::json::object jsonOf(const std::string& text) { return boost::json::parse(text).as_object(); }

inline std::string textOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace beamwright::testing

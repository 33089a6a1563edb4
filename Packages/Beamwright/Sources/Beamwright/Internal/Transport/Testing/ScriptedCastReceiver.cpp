/*
 * Runs the scripted receiver node script under NodePeerProcess, giving it a fresh self-signed
 * certificate and a log in its own PeerFolder, with Options turned into command-line flags. Each
 * query re-reads and re-parses the whole JSON-lines log into Entry records, so it sees whatever
 * the script has appended so far. Commands reach the script as lines on its stdin. waitFor polls
 * the log until a predicate holds or the deadline passes, and moveTo and waitForFrame are built on
 * it.
 */
#include "Beamwright/Internal/Transport/Testing/ScriptedCastReceiver.hpp"

#include "Beamwright/Internal/Transport/Testing/NodePeerProcess.hpp"
#include "Beamwright/Internal/Transport/Testing/SelfSignedCertificate.hpp"
#include "BeamwrightTestingPaths.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace beamwright::testing {

namespace json = boost::json;

namespace {

void appendYouTubeArguments(const ScriptedCastReceiver::Options& options, std::vector<std::string>& result) {
  for (const auto& data : options.mdxStatusData) {
    result.push_back("--mdx-status-data");
    result.push_back(data);
  }
}

// Lists such as neverAnswer repeat their flag for each item. Booleans add a bare flag, and most
// numbers are passed only when non-zero: closeAfter 3 adds "--close-after", "3".
std::vector<std::string> arguments(const ScriptedCastReceiver::Options& options) {
  std::vector<std::string> result{"--host", options.host};
  const auto number = [&](const char* flag, int value) {
    result.push_back(flag);
    result.push_back(std::to_string(value));
  };
  for (const auto& type : options.neverAnswer) {
    result.push_back("--never-answer");
    result.push_back(type);
  }
  for (const auto& type : options.invalidRequest) {
    result.push_back("--invalid-request");
    result.push_back(type);
  }
  if (options.silent) result.push_back("--silent");
  // Always passed, 0 included, unlike the numbers below.
  number("--ping-every-ms", options.pingEveryMilliseconds);
  if (options.closeAfter) number("--close-after", options.closeAfter);
  if (options.dropAfter) number("--drop-after", options.dropAfter);
  if (options.refuseFirst) number("--refuse-first", options.refuseFirst);
  if (options.holdHandshake) result.push_back("--hold-handshake");
  if (options.oversizedAfter) number("--oversized-after", options.oversizedAfter);
  if (options.badBody) result.push_back("--bad-body");
  if (options.splitFrames) result.push_back("--split-frames");
  if (options.loadFailed) result.push_back("--load-failed");
  if (options.launchDelayMilliseconds) number("--launch-delay-ms", options.launchDelayMilliseconds);
  if (options.stopDelayMilliseconds) number("--stop-delay-ms", options.stopDelayMilliseconds);
  if (options.launchesInTurn) result.push_back("--launches-in-turn");
  if (options.answersEverySender) result.push_back("--answers-every-sender");
  if (options.holdLaunches) result.push_back("--hold-launches");
  if (options.echoSilent) result.push_back("--echo-silent");
  if (options.floodAfter) number("--flood-after", options.floodAfter);
  for (const int connection : options.muteConnections) number("--mute-connection", connection);
  if (options.stopReadingAfter) number("--stop-reading-after", options.stopReadingAfter);
  if (options.answerDelayMilliseconds) number("--answer-delay-ms", options.answerDelayMilliseconds);
  if (options.readBytesPerSecond) number("--read-bytes-per-second", options.readBytesPerSecond);
  if (!options.takeOverAfterLoad.empty()) {
    result.push_back("--take-over-after-load");
    result.push_back(options.takeOverAfterLoad);
  }
  if (options.restartAfterLoad) result.push_back("--restart-after-load");
  if (!options.running.empty()) {
    result.push_back("--running");
    result.push_back(options.running);
  }
  if (!options.launchError.empty()) {
    result.push_back("--launch-error");
    result.push_back(options.launchError);
  }
  if (options.loadsBeforeReady) number("--loads-before-ready", options.loadsBeforeReady);
  appendYouTubeArguments(options, result);
  return result;
}

// Standard base64: characters outside the alphabet, such as '=' padding or newlines, are skipped.
// Each character adds 6 bits, and a byte is emitted whenever 8 are held. "TWE=" holds 6, then 12
// (one byte out, 4 left), then 10 (a second byte, 2 left), so it gives two bytes and drops the
// last 2 bits. Bits shifted out of the 32-bit buffer were already emitted.
std::vector<std::uint8_t> decodeBase64(std::string_view text) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const auto index = alphabet.find(c);
    if (index == std::string_view::npos) continue;  // padding
    buffer = (buffer << 6) | static_cast<std::uint32_t>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
    }
  }
  return bytes;
}

// A missing key or a non-string value reads as an empty string, so absent log fields never throw.
std::string text(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value && value->is_string() ? std::string(value->get_string()) : std::string();
}

}  // namespace

// The certificate is written into folder_, and the script's flags follow the --cert, --key and
// --log arguments.
ScriptedCastReceiver::ScriptedCastReceiver(Options options, std::chrono::seconds deadline)
    : folder_("scripted-receiver", "frames.jsonl"), group_(options.group), host_(options.host) {
  const auto certificate = SelfSignedCertificate::create(folder_.path());

  std::vector<std::string> argv = {kScriptedReceiverScript,
                                   "--cert",
                                   certificate.certificatePath.string(),
                                   "--key",
                                   certificate.keyPath.string(),
                                   "--log",
                                   folder_.logPath().string()};
  for (auto& argument : arguments(options)) argv.push_back(std::move(argument));
  // The port comes from the script's first output line and is set before the constructor returns.
  process_.emplace("the scripted receiver", kCastPeerDir, argv, deadline);
  port_ = process_->port();
}

ScriptedCastReceiver::~ScriptedCastReceiver() = default;

// The descriptor is built on each call from host_ and port_, so after moveTo() it names the new
// address.
CastDeviceDescriptor ScriptedCastReceiver::device() const {
  CastDeviceDescriptor device;
  device.id = CastDeviceID("scripted-receiver");
  device.friendlyName = "Scripted Receiver";
  device.host = host_;
  device.port = port_;
  if (group_) {
    device.capabilities.insert(CastDeviceCapability::group);
  }
  return device;
}

void ScriptedCastReceiver::releaseLaunches() { process_->writeLine("release-launches"); }

void ScriptedCastReceiver::releaseOneLaunch() { process_->writeLine("release-launch"); }

void ScriptedCastReceiver::goAway() { process_->writeLine("away"); }

void ScriptedCastReceiver::comeBack() { process_->writeLine("back"); }

// It counts "moved" entries before sending the command, then waits for the count to grow. A move
// logged before the call is therefore never taken for this one.
unsigned short ScriptedCastReceiver::moveTo(const std::string& host, std::chrono::milliseconds deadline) {
  const auto moves = [](const std::vector<Entry>& all) {
    return std::count_if(all.begin(), all.end(), [](const Entry& entry) { return entry.event == "moved"; });
  };
  const auto before = moves(entries());
  process_->writeLine("move " + host);
  std::optional<unsigned short> port;
  waitFor(
      [&](const std::vector<Entry>& all) {
        if (moves(all) == before) return false;
        // The last "moved" entry wins, and it is the newest one.
        for (const auto& entry : all) {
          if (entry.event == "moved") port = entry.json.at("port").to_number<unsigned short>();
        }
        return true;
      },
      deadline);
  // waitFor's false return leaves port unset, which ends up here.
  if (!port) throw std::runtime_error("the scripted receiver did not say where it moved in time");
  host_ = host;
  port_ = *port;
  return port_;
}

void ScriptedCastReceiver::busyFor(std::chrono::milliseconds spell, WhileBusy whileBusy) {
  // A spell of 1500 ms with WhileBusy::quiet sends "busy 1500 quiet".
  process_->writeLine("busy " + std::to_string(spell.count()) + (whileBusy == WhileBusy::quiet ? " quiet" : ""));
}

// The last "app" entry decides. One whose json is not an object resets the result to empty, and
// at() throws when an object has no sessionId.
std::string ScriptedCastReceiver::runningApp() const {
  std::string running;
  for (const auto& entry : entries()) {
    if (entry.event != "app") continue;
    running = entry.json.is_object() ? std::string(entry.json.at("sessionId").as_string()) : std::string();
  }
  return running;
}

// Fields absent from a line keep their defaults: connection and port are read only when present,
// and the binary payload is decoded from its base64 text.
std::vector<ScriptedCastReceiver::Entry> ScriptedCastReceiver::entries() const {
  std::vector<Entry> result;
  for (const auto& object : folder_.logObjects()) {
    Entry entry;
    entry.event = text(object, "event");
    if (const auto* connection = object.if_contains("connection")) entry.connection = connection->to_number<int>();
    if (const auto* port = object.if_contains("port")) entry.port = port->to_number<int>();
    entry.sourceID = text(object, "sourceId");
    entry.destinationID = text(object, "destinationId");
    entry.namespace_ = text(object, "namespace");
    entry.binary = text(object, "payloadType") == "BINARY";
    entry.payloadUTF8 = text(object, "payloadUtf8");
    entry.payloadBinary = decodeBase64(text(object, "payloadBinary"));
    if (const auto* payload = object.if_contains("json")) entry.json = *payload;
    result.push_back(std::move(entry));
  }
  return result;
}

std::vector<ScriptedCastReceiver::Entry> ScriptedCastReceiver::receivedFrames() const {
  auto all = entries();
  std::erase_if(all, [](const Entry& entry) { return entry.event != "frame"; });
  return all;
}

std::vector<ScriptedCastReceiver::Entry> ScriptedCastReceiver::receivedFrames(const std::string& namespace_) const {
  auto frames = receivedFrames();
  std::erase_if(frames, [&](const Entry& entry) { return entry.namespace_ != namespace_; });
  return frames;
}

// done is checked before the clock, so it is tried at least once even with a zero deadline. The
// loop sleeps 5 ms between reads and returns false on time-out, leaving the reaction to the
// caller.
bool ScriptedCastReceiver::waitFor(const std::function<bool(const std::vector<Entry>&)>& done,
                                   std::chrono::milliseconds deadline) const {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (done(entries())) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Returns the first match in log order, so a frame logged before the call also counts. It throws
// std::runtime_error when no frame matches by the deadline.
ScriptedCastReceiver::Entry ScriptedCastReceiver::waitForFrame(const std::function<bool(const Entry&)>& matches,
                                                               std::chrono::milliseconds deadline) const {
  std::optional<Entry> found;
  waitFor(
      [&](const std::vector<Entry>& all) {
        for (const auto& entry : all) {
          if (entry.event == "frame" && matches(entry)) {
            found = entry;
            return true;
          }
        }
        return false;
      },
      deadline);
  if (!found) {
    throw std::runtime_error("the scripted receiver got no matching frame in time");
  }
  return *found;
}

}  // namespace beamwright::testing

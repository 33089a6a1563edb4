/*
 * Starts the scripted sender in a new folder of its own, handing it the receiver's port and a log
 * path, and reads back what the sender logged. The constructor makes the folder and an empty log
 * before it starts the process. The destructor ends the process before removing the folder the
 * process writes into. received() turns each complete line of the log that is a JSON object into a
 * Message and skips every other line.
 */
#include "Beamwright/Internal/Transport/Testing/ScriptedCastSender.hpp"

#include "BeamwrightTestingPaths.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace beamwright::testing {

namespace json = boost::json;

ScriptedCastSender::ScriptedCastSender(unsigned short receiverPort, std::chrono::seconds deadline) {
  const char* work = std::getenv("DRIFTDIAL_TEST_WORK");
  // mkdtemp swaps the trailing XXXXXX in place, so after the call `pattern` holds the new folder's
  // real path: under the work folder the environment names, else under the system temp folder.
  std::string pattern = (work ? std::filesystem::path(work) : std::filesystem::temp_directory_path())
                            .append("scripted-sender-XXXXXX")
                            .string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  folder_ = pattern;
  logPath_ = folder_ / "received.jsonl";
  // The log exists, empty, from the start, so received() has a file to read before anything
  // arrives.
  std::ofstream(logPath_).flush();
  process_.emplace("the scripted sender", kCastPeerDir,
                   std::vector<std::string>{kScriptedSenderScript, "--port", std::to_string(receiverPort), "--log",
                                            logPath_.string()},
                   deadline);
}

ScriptedCastSender::~ScriptedCastSender() {
  // The process goes first because it writes into the folder that is removed next.
  process_.reset();
  std::error_code ignored;
  // Errors go to `ignored` because a destructor must not throw.
  std::filesystem::remove_all(folder_, ignored);
}

void ScriptedCastSender::send(const json::object& payload) { process_->writeLine(json::serialize(payload)); }

std::vector<ScriptedCastSender::Message> ScriptedCastSender::received() const {
  std::vector<Message> result;
  std::ifstream file(logPath_);
  std::string line;
  while (std::getline(file, line)) {
    if (file.eof()) break;  // a line still being written has no newline yet
    boost::system::error_code error;
    const auto parsed = json::parse(line, error);
    if (error || !parsed.is_object()) continue;
    const auto& object = parsed.get_object();
    Message message;
    if (const auto* text = object.if_contains("namespace"); text && text->is_string()) {
      message.namespace_ = std::string(text->get_string());
    }
    if (const auto* text = object.if_contains("destinationId"); text && text->is_string()) {
      message.destinationID = std::string(text->get_string());
    }
    // Without a "json" key, message.json stays null, as it is for a payload that is not JSON.
    if (const auto* payload = object.if_contains("json")) message.json = *payload;
    result.push_back(std::move(message));
  }
  return result;
}

}  // namespace beamwright::testing

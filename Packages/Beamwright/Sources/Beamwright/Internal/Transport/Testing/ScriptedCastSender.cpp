#include "Beamwright/Internal/Transport/Testing/ScriptedCastSender.hpp"

#include "BeamwrightTestingPaths.hpp"

#include <boost/json/serialize.hpp>

namespace beamwright::testing {

namespace json = boost::json;

ScriptedCastSender::ScriptedCastSender(unsigned short receiverPort, std::chrono::seconds deadline)
    : folder_("scripted-sender", "received.jsonl") {
  process_.emplace("the scripted sender", kCastPeerDir,
                   std::vector<std::string>{kScriptedSenderScript, "--port", std::to_string(receiverPort), "--log",
                                            folder_.logPath().string()},
                   deadline);
}

ScriptedCastSender::~ScriptedCastSender() = default;

void ScriptedCastSender::send(const json::object& payload) { process_->writeLine(json::serialize(payload)); }

std::vector<ScriptedCastSender::Message> ScriptedCastSender::received() const {
  std::vector<Message> result;
  for (const auto& object : folder_.logObjects()) {
    Message message;
    if (const auto* text = object.if_contains("namespace"); text && text->is_string()) {
      message.namespace_ = std::string(text->get_string());
    }
    if (const auto* text = object.if_contains("destinationId"); text && text->is_string()) {
      message.destinationID = std::string(text->get_string());
    }
    if (const auto* payload = object.if_contains("json")) message.json = *payload;
    result.push_back(std::move(message));
  }
  return result;
}

}  // namespace beamwright::testing

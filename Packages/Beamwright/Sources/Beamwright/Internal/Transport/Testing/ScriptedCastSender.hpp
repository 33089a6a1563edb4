#pragma once
// ScriptedCastSender: another sender on a device, as a phone would be: castv2's
// own client (scripted_cast_sender.js) as a child process, connected over TLS
// to a receiver on 127.0.0.1 with a virtual connection to "receiver-0". The
// constructor waits, with a deadline, until it is connected; the destructor
// ends the process by its id and removes its folder.
//
// send() writes a receiver-namespace payload as it stands, so the test numbers
// its "requestId"s (from 1, as other senders do); received() reads what the
// device sent it. Use from the test's thread.

#include "Beamwright/Internal/Transport/Testing/NodePeerProcess.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace beamwright::testing {

class ScriptedCastSender {
 public:
  struct Message {
    std::string namespace_;
    std::string destinationID;
    boost::json::value json;  // null when the payload is not JSON
  };

  // Throws std::runtime_error with the reason (castv2 not installed, node missing, not
  // connected in time) and the sender's output so far.
  explicit ScriptedCastSender(unsigned short receiverPort, std::chrono::seconds deadline = std::chrono::seconds(20));
  ~ScriptedCastSender();

  ScriptedCastSender(const ScriptedCastSender&) = delete;
  ScriptedCastSender& operator=(const ScriptedCastSender&) = delete;

  void send(const boost::json::object& payload);
  std::vector<Message> received() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path logPath_;
  std::optional<NodePeerProcess> process_;
};

}  // namespace beamwright::testing

#pragma once
// ScriptedCastReceiver: the scripted Cast receiver (scripted_cast_receiver.js,
// built on the castv2 npm package) as a child process on loopback with a
// self-signed certificate made for it. The constructor waits, with a deadline,
// for the port it reports; the destructor ends the process by its id (it also
// exits by itself when its stdin pipe closes, so it cannot outlive a crashed
// test) and removes its folder.
//
// Every frame the receiver gets, and each connection's open and close, is a
// JSON line in its log; receivedFrames() and the waits read it. Use from the
// test's thread; the waits poll the log until their condition holds or the
// deadline passes.

#include "Beamwright/Internal/Transport/Testing/NodePeerProcess.hpp"
#include "Beamwright/Internal/Transport/Testing/PeerFolder.hpp"
#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace beamwright::testing {

// The fault switches, each one command-line flag of the script.
struct ScriptedCastReceiverOptions {
  // The loopback address it listens on: one of its own lets a test cut it off (Blackhole).
  std::string host = "127.0.0.1";
  std::vector<std::string> neverAnswer;     // message types left unanswered
  std::vector<std::string> invalidRequest;  // message types answered with INVALID_REQUEST
  bool silent = false;                      // no PONG, no PING
  int pingEveryMilliseconds = 5000;         // 0: the receiver never pings
  int closeAfter = 0;                       // close with close_notify after N received messages
  int dropAfter = 0;                        // close without close_notify after N received messages
  int refuseFirst = 0;                      // close the first N TCP connections before TLS
  bool holdHandshake = false;               // accept TCP, never start TLS
  int oversizedAfter = 0;                   // send a 2,000,000-byte header after N received messages
  bool badBody = false;                     // a body that is not a CastMessage before every frame
  bool splitFrames = false;                 // every frame one byte per write
  bool loadFailed = false;                  // LOAD answered with LOAD_FAILED
  int launchDelayMilliseconds = 0;          // a LAUNCH takes effect this much later
  // A STOP takes effect, and is answered, this much after it arrived: a device slow to end an
  // application, which a LAUNCH of it meanwhile finds running and keeps.
  int stopDelayMilliseconds = 0;
  // LAUNCHes handled one at a time in arrival order, each launchDelayMilliseconds after it arrived
  // and after the one before it was answered: a second LAUNCH of an application still starting
  // finds it up (and keeps it) or stopped (and starts a new session). Changes of the running
  // application reach the other senders as RECEIVER_STATUS with requestId 0.
  bool launchesInTurn = false;
  // Every status answering a receiver-namespace request (GET_STATUS, LAUNCH, STOP, SET_VOLUME)
  // is one message to every sender, the requester too, addressed to all ("*") with the
  // requester's requestId, as a device sends the status a sender's request caused; refusals go
  // to the requester alone.
  bool answersEverySender = false;
  // No application starts for a LAUNCH before releaseLaunches(); from then on LAUNCHes take effect
  // as the options above say: a device slow to start an application, as long as a test needs.
  bool holdLaunches = false;
  bool echoSilent = false;  // the echo application never answers
  // Once the first LOAD is answered: another sender launches this application in place of the running one.
  std::string takeOverAfterLoad;
  bool restartAfterLoad = false;  // once the first LOAD is answered: the device restarts, dropping every sender
  // An application already running when the receiver starts (session "session-0"), as one left
  // by an earlier sender; empty: none.
  std::string running;
  std::string launchError;   // every LAUNCH answered with LAUNCH_ERROR and this reason; empty: none
  int loadsBeforeReady = 0;  // the first N LOADs answered INVALID_REQUEST / INVALID_MEDIA_SESSION_ID
  // The YouTube app's answers to getMdxSessionStatus: the JSON text of each answer's "data", used
  // in order, the last one repeating; empty: {"screenId": "screen-1"}.
  std::vector<std::string> mdxStatusData;
  // After N received messages on a connection, stop reading it and write PINGs as fast as it takes
  // them; logs {"event": "flooded", "json": {"count": C}} every 128 frames.
  int floodAfter = 0;
  // Connections (numbered from 1 in accepting order) whose messages are logged but never answered.
  std::vector<int> muteConnections;
  // After N received messages on a connection, read nothing more from it (logs {"event": "stopped-reading"});
  // what the sender writes piles up in TCP until its writes stall. The receiver's own writes go on.
  int stopReadingAfter = 0;
  // Every answer to a sender's request leaves this much after the request arrived.
  int answerDelayMilliseconds = 0;
  // Every connection is read steadily at this many bytes a second, never faster; 0: as fast as it comes.
  int readBytesPerSecond = 0;
  // device() describes a speaker group (capability `group`), so a session asks for multizone state.
  bool group = false;
};

class ScriptedCastReceiver {
 public:
  using Options = ScriptedCastReceiverOptions;

  // A receiver application for custom-namespace traffic: launched like any
  // other, it declares echoNamespace and sends back what its transport gets
  // there (JSON text as it came, bytes unchanged; {"type": "SEND_RAW", "raw": T}
  // sends the text T as it stands).
  static constexpr const char* echoAppID = "E7C40A99";
  static constexpr const char* echoNamespace = "urn:x-cast:com.driftdial.test.echo";

  // One line of the log.
  struct Entry {
    std::string event;  // "frame", "connected", "closed", "refused", "held", "undecodable"
    int connection = 0;
    int port = 0;  // the device's port the connection came to ("connected", "refused")
    std::string sourceID;
    std::string destinationID;
    std::string namespace_;
    bool binary = false;
    std::string payloadUTF8;
    std::vector<std::uint8_t> payloadBinary;
    boost::json::value json;  // the payload parsed as JSON, null when it is not JSON
  };

  // Throws std::runtime_error with the reason (castv2 not installed, node
  // missing, no port in time) and the receiver's output so far.
  explicit ScriptedCastReceiver(Options options = {}, std::chrono::seconds deadline = std::chrono::seconds(20));
  ~ScriptedCastReceiver();

  ScriptedCastReceiver(const ScriptedCastReceiver&) = delete;
  ScriptedCastReceiver& operator=(const ScriptedCastReceiver&) = delete;

  unsigned short port() const { return port_; }
  // A device at this receiver's address and port.
  CastDeviceDescriptor device() const;
  // With Options::holdLaunches: the LAUNCHes held so far, and every later one, take effect now
  // (logs {"event": "launches-released"}).
  void releaseLaunches();
  // With Options::holdLaunches and launchesInTurn: the next LAUNCH in turn, and it alone, takes
  // effect (now, or once it arrives).
  void releaseOneLaunch();
  // What a busy device sends meanwhile: nothing, or statuses as fast as the sender takes them.
  enum class WhileBusy { quiet, sending };
  // Every connected sender's input waits unread for `spell` from now, as on a device busy
  // elsewhere, while the device sends as `whileBusy` says; then the device reads on. Logs
  // {"event": "busy"} per connection at once and {"event": "idle"} after. A reset from the sender
  // meanwhile throws away what the device had not read.
  void busyFor(std::chrono::milliseconds spell, WhileBusy whileBusy = WhileBusy::sending);
  // The device's Cast service goes: every sender's connection ends at once, without close_notify,
  // and every later one is closed before TLS (logged as "refused"), while the application it runs
  // runs on (logs {"event": "away"}). comeBack(): it takes connections again (logs {"event": "back"}).
  void goAway();
  void comeBack();
  // The device takes another address, as with a new lease: it listens on `host` at a port of its
  // own, which it answers once listening (port() and device() say it from then on), every
  // sender's connection ends at once, without close_notify, and every later connection to the
  // address it had is closed before TLS (logged as "refused", with that port), while the
  // application it runs runs on (logs {"event": "moved"}). Throws std::runtime_error when it does
  // not say its new port within the deadline.
  unsigned short moveTo(const std::string& host, std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));

  std::vector<Entry> entries() const;
  // The session id of the application running now, as the log's last "app" entry
  // tells; empty when none runs.
  std::string runningApp() const;
  std::vector<Entry> receivedFrames() const;
  // The frames received on `namespace_`, in order.
  std::vector<Entry> receivedFrames(const std::string& namespace_) const;

  // Polls the log until `done` holds for its entries; false at the deadline.
  bool waitFor(const std::function<bool(const std::vector<Entry>&)>& done,
               std::chrono::milliseconds deadline = std::chrono::milliseconds(10000)) const;
  // The first received frame that matches; throws std::runtime_error at the deadline.
  Entry waitForFrame(const std::function<bool(const Entry&)>& matches,
                     std::chrono::milliseconds deadline = std::chrono::milliseconds(10000)) const;

 private:
  PeerFolder folder_;  // outlives the peer, which writes there
  std::optional<NodePeerProcess> process_;
  unsigned short port_ = 0;
  bool group_ = false;
  std::string host_;
};

}  // namespace beamwright::testing

// Scripted Cast receivers announced through Avahi as Cast devices, for the
// screenshots: one receiver per name given, each published as
// "_googlecast._tcp" with that friendly name. A suffix gives the device a fault:
// "Name:load-failed" refuses every stream, "Name:launch-error" refuses to start
// its player, "Name:slow-launch" takes 7 s to start it, "Name:already-running"
// runs the default media receiver from the start (as left by another sender),
// "Name:quick-launches-in-turn", "Name:launches-in-turn" and
// "Name:slow-launches-in-turn" handle LAUNCHes one at a time, each taking 3 s,
// 5 s or 15 s from its arrival; "Name:quick-launches-to-all", "Name:launches-to-all" and
// "Name:twelve-second-launches-to-all" do so in 3 s, 5 s and 12 s, and send each status
// answering a receiver request to every sender, addressed to all with the requester's
// requestId. Prints each device's port ("Kitchen: port 41234", for a second sender such
// as Beamwright's scripted_cast_sender.js) and "ready" once all are published, and keeps
// them until its stdin closes;
// each line "apps" read there prints what every device runs, with the LAUNCHes it has
// received and answered and the STOPs it has received so far ("Kitchen: session-2
// (LAUNCH 3, answered 3, STOP 2)", "Kitchen: none (LAUNCH 3, answered 3, STOP 3)"), to
// see after a try by hand that nothing was left running.
// Inside the test sandbox only.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Beamwright/Internal/Discovery/Testing/AvahiTestPublisher.hpp"
#include "Beamwright/Internal/Transport/Testing/ScriptedCastReceiver.hpp"

int main(int argc, char* argv[]) {
  if (!beamwright::testing::insideTestSandbox()) {
    std::cerr << "run it inside the test sandbox: publishing would reach the network\n";
    return 1;
  }
  beamwright::testing::AvahiTestPublisher publisher;
  std::vector<std::unique_ptr<beamwright::testing::ScriptedCastReceiver>> receivers;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    beamwright::testing::ScriptedCastReceiver::Options options;
    options.pingEveryMilliseconds = 0;
    if (const auto colon = name.find(':'); colon != std::string::npos) {
      const std::string fault = name.substr(colon + 1);
      options.loadFailed = fault == "load-failed";
      if (fault == "launch-error") options.launchError = "NOT_FOUND";
      if (fault == "slow-launch") options.launchDelayMilliseconds = 7000;
      if (fault == "already-running") options.running = "CC1AD845";
      options.answersEverySender =
          fault == "quick-launches-to-all" || fault == "launches-to-all" || fault == "twelve-second-launches-to-all";
      options.launchesInTurn = options.answersEverySender || fault == "quick-launches-in-turn" ||
                               fault == "launches-in-turn" || fault == "slow-launches-in-turn";
      if (fault == "quick-launches-in-turn" || fault == "quick-launches-to-all") options.launchDelayMilliseconds = 3000;
      if (fault == "launches-in-turn" || fault == "launches-to-all") options.launchDelayMilliseconds = 5000;
      if (fault == "twelve-second-launches-to-all") options.launchDelayMilliseconds = 12000;
      if (fault == "slow-launches-in-turn") options.launchDelayMilliseconds = 15000;
      name.resize(colon);
    }
    receivers.push_back(std::make_unique<beamwright::testing::ScriptedCastReceiver>(options));
    names.push_back(name);
    const std::string id = "screenshot-device-" + std::to_string(i);
    publisher.publish("Screenshot-" + std::to_string(i), receivers.back()->port(),
                      {{"id", id}, {"fn", name}, {"md", "Chromecast Audio"}, {"ca", "4"}});
  }
  for (std::size_t i = 0; i < receivers.size(); ++i) {
    std::cout << names[i] << ": port " << receivers[i]->port() << std::endl;
  }
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line != "apps") continue;
    for (std::size_t i = 0; i < receivers.size(); ++i) {
      const std::string running = receivers[i]->runningApp();
      int launches = 0;
      int stops = 0;
      int answered = 0;
      for (const auto& entry : receivers[i]->entries()) answered += entry.event == "launch-answered";
      for (const auto& frame : receivers[i]->receivedFrames("urn:x-cast:com.google.cast.receiver")) {
        const auto* type = frame.json.is_object() ? frame.json.as_object().if_contains("type") : nullptr;
        launches += type != nullptr && *type == "LAUNCH";
        stops += type != nullptr && *type == "STOP";
      }
      std::cout << names[i] << ": " << (running.empty() ? "none" : running) << " (LAUNCH " << launches << ", answered "
                << answered << ", STOP " << stops << ")" << std::endl;
    }
  }
  return 0;
}

#pragma once
// PeerFolder: a fresh folder for one scripted peer, under DRIFTDIAL_TEST_WORK (or the system's
// temporary folder), removed with it, and the JSON-lines log the peer appends to there. A peer
// that writes to the folder must end before the folder goes: declare the folder first.

#include <boost/json/object.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace beamwright::testing {

class PeerFolder {
 public:
  // Makes "<prefix>-XXXXXX" and an empty log named `logName` in it; throws std::runtime_error.
  PeerFolder(const std::string& prefix, const std::string& logName);
  ~PeerFolder();

  PeerFolder(const PeerFolder&) = delete;
  PeerFolder& operator=(const PeerFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& logPath() const { return logPath_; }
  // The log's lines that are JSON objects, in order; a line still being written is left out.
  std::vector<boost::json::object> logObjects() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path logPath_;
};

}  // namespace beamwright::testing

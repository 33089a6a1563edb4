/*
 * Makes a unique folder with mkdtemp and an empty log in it. It parses the log's complete lines as
 * JSON objects and removes the folder with all it holds on destruction.
 */
#include "Beamwright/Internal/Transport/Testing/PeerFolder.hpp"

#include <boost/json/parse.hpp>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <stdlib.h>

namespace beamwright::testing {

PeerFolder::PeerFolder(const std::string& prefix, const std::string& logName) {
  const char* work = std::getenv("DRIFTDIAL_TEST_WORK");
  // mkdtemp rewrites the trailing XXXXXX in place, so prefix "scripted-receiver" yields a folder
  // such as /tmp/scripted-receiver-a1B2c3.
  std::string pattern =
      (work ? std::filesystem::path(work) : std::filesystem::temp_directory_path()).append(prefix + "-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
  logPath_ = path_ / logName;
  std::ofstream(logPath_).flush();
}

PeerFolder::~PeerFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<boost::json::object> PeerFolder::logObjects() const {
  std::vector<boost::json::object> result;
  std::ifstream file(logPath_);
  std::string line;
  while (std::getline(file, line)) {
    // getline sets eof only on a last line with no newline, so that line is skipped until its
    // newline is written.
    if (file.eof()) break;  // a line still being written has no newline yet
    boost::system::error_code error;
    auto parsed = boost::json::parse(line, error);
    if (error || !parsed.is_object()) continue;
    result.push_back(std::move(parsed.get_object()));
  }
  return result;
}

}  // namespace beamwright::testing

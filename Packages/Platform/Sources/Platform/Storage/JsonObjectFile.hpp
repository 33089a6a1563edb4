#pragma once

#include <QString>
#include <boost/json/object.hpp>

#include <optional>

namespace platform {

// One JSON object kept in a file, written atomically (temporary file + rename),
// so a crash mid-write leaves the previous file intact. A file that exists but
// does not hold a JSON object is never overwritten: the first save moves it aside
// as "<name>.corrupt-<UTC time>" so a user can still recover it. An empty path
// keeps everything in memory. Not thread-safe: owners serialise access.
class JsonObjectFile {
 public:
  explicit JsonObjectFile(QString path);

  // Reads the file; a missing file is an empty object, a corrupt one too (and
  // marks it for keeping aside on the next save).
  boost::json::object load();

  // Writes the object; false when the file could not be written (or a corrupt
  // predecessor could not be moved aside, in which case nothing is written).
  bool save(const boost::json::object& object);

  // Whether the last load found a file it could not use.
  bool lastLoadFoundCorruptFile() const { return corrupt_; }
  const QString& path() const { return path_; }

  // Pure decode used by load(): the object, or nothing for anything else.
  static std::optional<boost::json::object> parse(std::string_view text);
  static std::string serialize(const boost::json::object& object);

 private:
  bool moveCorruptFileAside();

  QString path_;
  bool corrupt_ = false;
};

}  // namespace platform

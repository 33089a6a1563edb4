#include "Driftdial/Support/SpaceTrimming.hpp"

#include <QString>

namespace driftdial {
namespace {

bool isSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

}  // namespace

std::string trimmedSpaces(std::string_view text) {
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  qsizetype begin = 0, end = s.size();
  while (begin < end && isSpace(s[begin])) ++begin;
  while (end > begin && isSpace(s[end - 1])) --end;
  return s.sliced(begin, end - begin).toStdString();
}

}  // namespace driftdial

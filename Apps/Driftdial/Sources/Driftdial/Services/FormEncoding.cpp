#include "Driftdial/Services/FormEncoding.hpp"

namespace driftdial::FormEncoding {

QByteArray encode(const QString& value) {
  // toPercentEncoding keeps the unreserved characters; these are the rest of what a query may hold as is.
  return value.toUtf8().toPercentEncoding("!$'()*,;:/?@");
}

QByteArray body(const Fields& fields) {
  QByteArray out;
  for (const auto& [name, value] : fields) {
    if (!out.isEmpty()) out += '&';
    out += encode(name) + '=' + encode(value);
  }
  return out;
}

}  // namespace driftdial::FormEncoding

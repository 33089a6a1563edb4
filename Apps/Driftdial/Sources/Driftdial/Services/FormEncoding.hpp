#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace driftdial::FormEncoding {

using Fields = std::vector<std::pair<QString, QString>>;

// A form value, byte by byte over its UTF-8 form: ASCII letters and digits and
// - . _ ~ ! $ ' ( ) * , ; : / ? @ stay, every other byte ("&", "=", "+", the
// space and non-ASCII included) becomes %XX with uppercase hex digits.
QByteArray encode(const QString& value);

// "name=value" pairs joined by "&", names and values both encoded.
QByteArray body(const Fields& fields);

}  // namespace driftdial::FormEncoding

// Conversions between Qt's text and the text of the code without windows
// (UTF-16 both: no conversion, only a copy).
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace platform {

inline QString ToQString(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}
inline std::u16string ToU16(const QString& s) { return s.toStdU16String(); }

}  // namespace platform

// Values of database rows: conversions between kinds and the date-time text forms.
#include "db/DBValue.h"
#include "support/Exception.h"
#include "support/TextTrim.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace linkvane {

namespace {

// Trims the text, skips one leading '+' that std::from_chars refuses, and succeeds only when the
// rest is read to its end and fits in int64_t. So " 42 " gives 42 and "+7" gives 7, while "4x",
// "", a lone "+" and out-of-range numbers fail.
bool ParseInt(const std::string& text, int64_t& out) {
    const std::string t = TrimText(text);
    const char* b = t.data();
    const char* e = b + t.size();
    if (b != e && *b == '+') {
        ++b;
    }
    const auto r = std::from_chars(b, e, out);
    return b != e && r.ec == std::errc() && r.ptr == e;
}

// Follows the same rules as ParseInt, for a double. std::from_chars ignores the locale, so '.' is
// always the decimal point and "1,5" fails.
bool ParseFloat(const std::string& text, double& out) {
    const std::string t = TrimText(text);
    const char* b = t.data();
    const char* e = b + t.size();
    if (b != e && *b == '+') {
        ++b;
    }
    const auto r = std::from_chars(b, e, out);
    return b != e && r.ec == std::errc() && r.ptr == e;
}

/// Reads exactly `count` digits at pos.
bool Digits(const std::string& s, size_t& pos, size_t count, int& out) {
    // The length is checked before any byte is read, so a short text fails instead of reading past
    // its end; pos moves only on success.
    if (pos + count > s.size()) {
        return false;
    }
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        // At most four digits are read by the callers here, so v cannot overflow.
        v = v * 10 + (c - '0');
    }
    pos += count;
    out = v;
    return true;
}

/// "yyyy-mm-dd" or "yyyy/mm/dd" from byte p on; an invalid date when there
/// is none.
QDate ReadDate(const std::string& s, size_t& p) {
    int year = 0;
    int month = 0;
    int day = 0;
    // The separator after the year is kept in sep and must repeat after the month, so "yyyy-mm/dd"
    // is refused.
    if (!Digits(s, p, 4, year) || p >= s.size() || (s[p] != '-' && s[p] != '/')) {
        return {};
    }
    const char sep = s[p++];
    if (!Digits(s, p, 2, month) || p >= s.size() || s[p] != sep) {
        return {};
    }
    ++p;
    if (!Digits(s, p, 2, day)) {
        return {};
    }
    // Qt gives an invalid QDate for a month or day out of range (month 13, a 30th of February),
    // which TextToDateTime refuses.
    return QDate(year, month, day);
}

/// The time after a date: " hh:mm", ":ss" and a fraction of a second
/// optional; midnight when none follows, nothing when one is malformed.
std::optional<QTime> ReadTime(const std::string& s, size_t& p) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    // Without a space or 'T' here nothing is read and p stays put: the time is midnight, and the
    // caller sees the rest (an offset or the end).
    if (p < s.size() && (s[p] == ' ' || s[p] == 'T')) {
        ++p;
        if (!Digits(s, p, 2, hour) || p >= s.size() || s[p] != ':') {
            return std::nullopt;
        }
        ++p;
        if (!Digits(s, p, 2, minute)) {
            return std::nullopt;
        }
        if (p < s.size() && s[p] == ':') {
            ++p;
            if (!Digits(s, p, 2, second)) {
                return std::nullopt;
            }
            if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
                ++p;
                // Each fraction digit weighs a tenth of the one before. "5" gives 500 ms and "25"
                // gives 250; in "1234" the fourth digit meets a scale of 0, so it is read but adds
                // nothing, giving 123.
                int scale = 100;
                const size_t start = p;
                while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
                    msec += (s[p] - '0') * scale;
                    scale /= 10;
                    ++p;
                }
                // A '.' or ',' with no digit after it makes the time malformed.
                if (p == start) {
                    return std::nullopt;
                }
            }
        }
    }
    // Out-of-range fields such as hour 25 give an invalid QTime, which TextToDateTime refuses.
    return QTime(hour, minute, second, msec);
}

/// An offset from UTC in seconds: "Z", "+hh", "+hh:mm" or "+hhmm".
std::optional<int> ReadOffset(const std::string& s, size_t& p) {
    // The only caller passes p before the end of s, so s[p] exists.
    if (s[p] == 'Z' || s[p] == 'z') {
        ++p;
        return 0;
    }
    if (s[p] != '+' && s[p] != '-') {
        return std::nullopt;
    }
    const int sign = s[p] == '-' ? -1 : 1;
    ++p;
    int oh = 0;
    int om = 0;
    if (!Digits(s, p, 2, oh)) {
        return std::nullopt;
    }
    if (p < s.size() && s[p] == ':') {
        ++p;
    }
    // After the hours, the minutes may be left out only at the end of the text; anything else
    // there must be two digits. "+0530" gives 5*3600+30*60 = 19800, and "-08" gives -28800.
    if (p < s.size() && !Digits(s, p, 2, om)) {
        return std::nullopt;
    }
    return sign * (oh * 3600 + om * 60);
}

} // namespace

// An invalid date-time becomes NULL. Others are stored in local time, which DateTimeToText and the
// providers' formatting start from.
TDBValue TDBValue::DateTime(const QDateTime& v) {
    if (!v.isValid()) {
        return TDBValue();
    }
    return TDBValue(Variant(v.toLocalTime()));
}

std::string DateTimeToText(const QDateTime& value) {
    return value.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toStdString();
}

QDateTime TextToDateTime(const std::string& text) {
    const std::string s = TrimText(text);
    size_t p = 0;
    const QDate date = ReadDate(s, p);
    if (!date.isValid()) {
        return {};
    }
    const std::optional<QTime> time = ReadTime(s, p);
    if (!time || !time->isValid()) {
        return {};
    }
    // Text without an offset is read as local time.
    if (p == s.size()) {
        return QDateTime(date, *time);
    }
    const std::optional<int> offset = ReadOffset(s, p);
    if (!offset || p != s.size()) {
        return {};
    }
    // The offset fixes the instant: a time of 10:00:00 with "+02" is 08:00 UTC, then shown in
    // local time like every stored date-time.
    return QDateTime(date, *time, Qt::OffsetFromUTC, *offset).toLocalTime();
}

std::string TDBValue::AsString() const {
    if (const auto* t = std::get_if<std::string>(&m_v)) {
        return *t;
    }
    if (const auto* i = std::get_if<int64_t>(&m_v)) {
        return std::to_string(*i);
    }
    if (const auto* d = std::get_if<double>(&m_v)) {
        char buf[64];
        // std::to_chars writes the shortest text that reads back as the same double, so 0.1
        // becomes "0.1".
        const auto r = std::to_chars(buf, buf + sizeof buf, *d);
        return std::string(buf, r.ptr);
    }
    if (const auto* b = std::get_if<bool>(&m_v)) {
        return *b ? "True" : "False";
    }
    if (const auto* dt = std::get_if<QDateTime>(&m_v)) {
        return DateTimeToText(*dt);
    }
    return {};
}

int64_t TDBValue::AsInteger() const {
    if (const auto* i = std::get_if<int64_t>(&m_v)) {
        return *i;
    }
    if (const auto* b = std::get_if<bool>(&m_v)) {
        return *b ? 1 : 0;
    }
    if (const auto* d = std::get_if<double>(&m_v)) {
        // The 9.2e18 bound keeps llround inside int64_t's range (about ±9.22e18). NaN, infinities
        // and larger magnitudes fall through to the exception.
        if (std::isfinite(*d) && std::fabs(*d) < 9.2e18) {
            // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
            return std::llround(*d);
        }
    } else if (const auto* t = std::get_if<std::string>(&m_v)) {
        int64_t v = 0;
        if (ParseInt(*t, v)) {
            return v;
        }
    } else if (IsNull()) {
        return 0;
    }
    // Date-times end here, as do text that ParseInt refuses and doubles out of range.
    throw Exception(FormatMessage("'%s' is not a valid integer value", {AsString()}));
}

double TDBValue::AsFloat() const {
    if (const auto* d = std::get_if<double>(&m_v)) {
        return *d;
    }
    if (const auto* i = std::get_if<int64_t>(&m_v)) {
        return static_cast<double>(*i);
    }
    if (const auto* b = std::get_if<bool>(&m_v)) {
        return *b ? 1.0 : 0.0;
    }
    if (const auto* t = std::get_if<std::string>(&m_v)) {
        double v = 0;
        if (ParseFloat(*t, v)) {
            return v;
        }
    } else if (IsNull()) {
        return 0;
    }
    throw Exception(FormatMessage("'%s' is not a valid floating point value", {AsString()}));
}

bool TDBValue::AsBoolean() const {
    if (const auto* b = std::get_if<bool>(&m_v)) {
        return *b;
    }
    if (const auto* i = std::get_if<int64_t>(&m_v)) {
        return *i != 0;
    }
    if (const auto* d = std::get_if<double>(&m_v)) {
        return *d != 0;
    }
    if (const auto* t = std::get_if<std::string>(&m_v)) {
        // The text is trimmed and lowered first, so " YES " counts as true.
        const std::string v = LowerAscii(TrimText(*t));
        if (v == "true" || v == "t" || v == "yes" || v == "y" || v == "on") {
            return true;
        }
        // Empty or blank text reads as false instead of failing.
        if (v.empty() || v == "false" || v == "f" || v == "no" || v == "n" || v == "off") {
            return false;
        }
        double number = 0;
        // Other text is tried as a number: "0.0" is false, "2" is true and "maybe" throws.
        if (ParseFloat(v, number)) {
            return number != 0;
        }
    } else if (IsNull()) {
        return false;
    }
    throw Exception(FormatMessage("'%s' is not a valid boolean value", {AsString()}));
}

QDateTime TDBValue::AsDateTime() const {
    // This is checked before IsNull, so a stored date-time comes back unchanged; integers, floats
    // and Booleans always throw.
    if (const auto* dt = std::get_if<QDateTime>(&m_v)) {
        return *dt;
    }
    if (IsNull()) {
        return {};
    }
    if (const auto* t = std::get_if<std::string>(&m_v)) {
        QDateTime v = TextToDateTime(*t);
        if (v.isValid()) {
            return v;
        }
    }
    throw Exception(FormatMessage("'%s' is not a valid date and time", {AsString()}));
}

} // namespace linkvane

// The process-wide default formats of date and time texts.
#include "support/DateTimeFormat.h"

#include <QLocale>

#include <mutex>

namespace linkvane {
namespace {

// One mutex guards both formats together, so a reader never pairs the date format of one
// SetDefaultDateTimeFormats call with the time format of another.
struct TFormats {
    std::mutex Mutex;
    QString Date = QLocale::system().dateFormat(QLocale::ShortFormat);
    QString Time = QLocale::system().timeFormat(QLocale::ShortFormat);
};

TFormats& Formats() {
    // This local static is built on first use, so the system locale's short formats are read then,
    // and C++ makes that first construction thread-safe.
    static TFormats formats;
    return formats;
}

} // namespace

QString DefaultDateFormat() {
    TFormats& f = Formats();
    std::lock_guard lock(f.Mutex);
    return f.Date;
}

QString DefaultTimeFormat() {
    TFormats& f = Formats();
    std::lock_guard lock(f.Mutex);
    return f.Time;
}

void SetDefaultDateTimeFormats(const QString& DateFormat, const QString& TimeFormat) {
    TFormats& f = Formats();
    std::lock_guard lock(f.Mutex);
    f.Date = DateFormat;
    f.Time = TimeFormat;
}

QString FormatDateTimeDefault(const QDateTime& Value) {
    TFormats& f = Formats();
    std::lock_guard lock(f.Mutex);
    // Both formats are read under one lock, so the date and time halves always come from the same
    // setting.
    return Value.toString(f.Date) + QLatin1Char(' ') + Value.toString(f.Time);
}

} // namespace linkvane

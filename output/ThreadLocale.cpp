#include "ThreadLocale.h"

#include <clocale>
#include <locale.h>
#include <stdexcept>
#include <string>

namespace output {

namespace {
const char* const kFailed = "Не удалось включить локаль C для записи книги Excel";
}

#ifndef _WIN32

CNumericLocale::CNumericLocale()
{
    locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (c == locale_t(0))
        throw std::runtime_error(kFailed);
    c_ = c;
    previous_ = uselocale(c);
}

CNumericLocale::~CNumericLocale()
{
    uselocale(static_cast<locale_t>(previous_));
    freelocale(static_cast<locale_t>(c_));
}

QString errnoText(int error)
{
    const locale_t current = uselocale(LC_GLOBAL_LOCALE);
    const QString reason = qt_error_string(error);
    uselocale(current);
    return reason;
}

#else

// The run-time's locale is made this thread's own, then its numeric part set
// to C; both are put back as they were. The thread's own copy is what
// snprintf in the workbook library (the same C run-time DLL) reads.
CNumericLocale::CNumericLocale()
{
    mode_ = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    if (mode_ == -1)
        throw std::runtime_error(kFailed);
    const char* now = std::setlocale(LC_NUMERIC, nullptr);
    auto* saved = new std::string(now ? now : "C");
    previous_ = saved;
    if (!std::setlocale(LC_NUMERIC, "C")) {
        delete saved;
        _configthreadlocale(mode_);
        throw std::runtime_error(kFailed);
    }
}

CNumericLocale::~CNumericLocale()
{
    auto* saved = static_cast<std::string*>(previous_);
    std::setlocale(LC_NUMERIC, saved->c_str());
    delete saved;
    _configthreadlocale(mode_);
}

QString errnoText(int error)
{
    // Message texts do not depend on LC_NUMERIC.
    return qt_error_string(error);
}

#endif

} // namespace output

#include "ThreadLocale.h"

#include <clocale>
#include <locale.h>
#include <stdexcept>
#include <string>
#ifdef _WIN32
#include <mutex>
#include <windows.h>
#endif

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

bool CNumericLocale::perThread()
{
    return true;
}

QString errnoText(int error)
{
    const locale_t current = uselocale(LC_GLOBAL_LOCALE);
    const QString reason = qt_error_string(error);
    uselocale(current);
    return reason;
}

#else

namespace {
// _configthreadlocale of the C run-time DLL itself (msvcrt.dll has it since
// Windows Vista): the MinGW import library puts an emulation in its place
// that only ever answers -1.
int configThreadLocale(int mode)
{
    using Fn = int(__cdecl*)(int);
    static const Fn fn = [] {
        const HMODULE crt = GetModuleHandleW(L"msvcrt.dll");
        return crt ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(crt, "_configthreadlocale")))
                   : Fn(nullptr);
    }();
    return fn ? fn(mode) : -1;
}


std::mutex& processLocaleLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

bool CNumericLocale::perThread()
{
    return configThreadLocale(0) != -1;
}

// The run-time's locale is made this thread's own, then its numeric part set
// to C; both are put back as they were. The thread's own copy is what
// snprintf in the workbook library (the same C run-time DLL) reads. Where
// the run-time has no per-thread locale (Wine's msvcrt.dll), the process's
// numeric locale is set to C for the while instead, one writer at a time:
// the viewer itself keeps LC_NUMERIC at C anyway and formats through Qt.
CNumericLocale::CNumericLocale()
{
    mode_ = configThreadLocale(_ENABLE_PER_THREAD_LOCALE);
    if (mode_ == -1)
        processLocaleLock().lock();
    const char* now = std::setlocale(LC_NUMERIC, nullptr);
    auto* saved = new std::string(now ? now : "C");
    previous_ = saved;
    if (!std::setlocale(LC_NUMERIC, "C")) {
        delete saved;
        restoreMode();
        throw std::runtime_error(kFailed);
    }
}

void CNumericLocale::restoreMode()
{
    if (mode_ == -1)
        processLocaleLock().unlock();
    else
        configThreadLocale(mode_);
}

CNumericLocale::~CNumericLocale()
{
    auto* saved = static_cast<std::string*>(previous_);
    std::setlocale(LC_NUMERIC, saved->c_str());
    delete saved;
    restoreMode();
}

QString errnoText(int error)
{
    // Message texts do not depend on LC_NUMERIC.
    return qt_error_string(error);
}

#endif

} // namespace output

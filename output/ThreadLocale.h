#pragma once

#include <QString>

namespace output {

// The C locale for the calling thread only, while the object lives: the
// workbook library prints numbers with snprintf, which follows LC_NUMERIC,
// and under a decimal-comma locale the sheet would hold "2,3". Other
// threads (the window's) keep their locale. POSIX: newlocale/uselocale;
// Windows: the C run-time's per-thread locale (_configthreadlocale).
class CNumericLocale {
public:
    CNumericLocale();
    ~CNumericLocale();
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

    // False where the C run-time has no per-thread locale (Wine's msvcrt.dll):
    // the switch then holds for the whole process, one writer at a time.
    static bool perThread();

private:
    void restoreMode();
    void* previous_ = nullptr;
    void* c_ = nullptr;
    int mode_ = 0;
};

// The system's text for an errno value, in the user's language even while a
// CNumericLocale holds the thread in the C locale.
QString errnoText(int error);

} // namespace output

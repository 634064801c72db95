#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#ifdef _WIN32
#include <stdexcept>
#else
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testsupport {

#ifdef _WIN32
// Windows has no fork() and no uid of `nobody`: the tests that need them are
// left out of the Windows run (cmake/windows/wine-left-out.txt); should one
// be run there all the same, it fails here rather than pass untried.
inline QString runInChild(const std::function<bool()>&, const std::function<QString()>&)
{
    throw std::logic_error("a forked child process is not available on Windows");
}
inline QString runAsNobody(const std::function<QString()>&)
{
    throw std::logic_error("running as the user nobody is not available on Windows");
}
#else

// Runs `body` in a forked child after `setup` (the child's own limits or
// ids). Returns the text `body` returns, or what went wrong in the child.
inline QString runInChild(const std::function<bool()>& setup, const std::function<QString()>& body);

// Runs `body` in a forked child under the user and group ids of `nobody`
// (65534): permissions then bind as they do for a user, which root ignores.
inline QString runAsNobody(const std::function<QString()>& body)
{
    return runInChild([] { return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0; },
                      body);
}

inline QString runInChild(const std::function<bool()>& setup, const std::function<QString()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        ::close(pipeFds[0]);
        QByteArray result;
        if (!setup()) {
            result = "the child's setup failed";
        } else {
            try {
                result = body().toUtf8();
            } catch (const std::exception& e) {
                result = QByteArray("exception: ") + e.what();
            }
        }
        const char* p = result.constData();
        qsizetype left = result.size();
        while (left > 0) {
            const ssize_t n = ::write(pipeFds[1], p, size_t(left));
            if (n <= 0)
                break;
            p += n;
            left -= n;
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.append(buffer, n);
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended abnormally: " + QString::fromUtf8(result);
    return QString::fromUtf8(result);
}

#endif

} // namespace testsupport

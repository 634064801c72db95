/*
 * Runs the proxy script as a child process and steers it over its standard input and output. The
 * script first reports the port it listens on; after that each command is one line answered by one
 * line. The mode setters go through command(), which insists on "ok", while holding() reads the
 * answer itself.
 */
#include "ThrottleProxy.h"

#include <stdexcept>
#include <string>

namespace testdb {

ThrottleProxy::ThrottleProxy(const std::string &targetHost, int targetPort)
{
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(PROJECT_SOURCE_DIR "/tests/fake_server/throttle_proxy.py"),
                     QString::fromStdString(targetHost), QString::number(targetPort)});
    if (!m_process.waitForStarted(30000))
        throw std::runtime_error("the throttling proxy did not start");
    QByteArray first;
    // Output may arrive in pieces, so it is gathered until a full line is there; a timeout or the
    // script's end also leaves the loop.
    while (!first.contains('\n') && m_process.waitForReadyRead(30000))
        first += m_process.readAllStandardOutput();
    const QByteArray line = first.trimmed();
    if (!line.startsWith("port "))
        throw std::runtime_error("the throttling proxy did not start: " + line.toStdString() +
                                 m_process.readAllStandardError().toStdString());
    // Skips the five characters of "port ", so "port 40123" gives 40123.
    m_port = line.mid(5).toInt();
}

ThrottleProxy::~ThrottleProxy()
{
    m_process.closeWriteChannel();
    m_process.terminate();
    // Killed only if it has not ended within five seconds; the last wait then collects the killed
    // process.
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

data::ConnectionSettings ThrottleProxy::through(data::ConnectionSettings settings) const
{
    // Works on a copy: only the address changes, while database and login stay the caller's.
    settings.server = "127.0.0.1";
    settings.port = m_port;
    return settings;
}

QByteArray ThrottleProxy::ask(const QByteArray &line)
{
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(5000);
    QByteArray answer;
    while (!answer.contains('\n') && m_process.waitForReadyRead(5000))
        answer += m_process.readAllStandardOutput();
    // Empty when no answer came in time, which command() and holding() both turn into an
    // exception.
    return answer.trimmed();
}

void ThrottleProxy::command(const QByteArray &line)
{
    if (ask(line) != "ok")
        throw std::runtime_error("the throttling proxy did not take \"" + line.toStdString() + "\"");
}

void ThrottleProxy::free()
{
    command("free");
}

void ThrottleProxy::hold()
{
    command("hold");
}

void ThrottleProxy::holdAtCheck()
{
    command("hold-at-check");
}

bool ThrottleProxy::holding()
{
    // Asked afresh each time, because after holdAtCheck() the proxy changes its mode by itself.
    const QByteArray mode = ask("mode");
    if (mode.isEmpty())
        throw std::runtime_error("the throttling proxy did not tell its mode");
    return mode == "hold";
}

void ThrottleProxy::trickle(int bytes, int pauseMs)
{
    command("trickle " + QByteArray::number(bytes) + ' ' + QByteArray::number(pauseMs));
}

void ThrottleProxy::delay(int ms)
{
    command("delay " + QByteArray::number(ms));
}

} // namespace testdb

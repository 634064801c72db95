#pragma once

#include "ConnectionSettings.h"

#include <QByteArray>
#include <QProcess>

namespace testdb {

// A TCP proxy in front of a server (tests/fake_server/throttle_proxy.py)
// that passes what the server sends at once, holds it up, or lets it
// trickle; what the client sends always passes. Stopped with the object.
// Throws std::runtime_error when it cannot start.
class ThrottleProxy {
public:
    ThrottleProxy(const std::string &targetHost, int targetPort);
    ~ThrottleProxy();
    ThrottleProxy(const ThrottleProxy &) = delete;
    ThrottleProxy &operator=(const ThrottleProxy &) = delete;

    // The settings given, pointed at the proxy.
    data::ConnectionSettings through(data::ConnectionSettings settings) const;
    int port() const { return m_port; }

    // The server's bytes pass at once; none pass; `bytes` every `pauseMs`;
    // each `ms` after it came (a round trip `ms` longer). Each returns once
    // the proxy has taken the new mode.
    void free();
    void hold();
    void trickle(int bytes, int pauseMs);
    void delay(int ms);
    // The server's bytes pass at once until a client checks its connection
    // after it ran a statement since this call; from that check on none pass
    // (the mode is hold, the check's answer held).
    void holdAtCheck();
    // Whether the server's bytes are held now (hold, or hold-at-check that came true).
    bool holding();

private:
    void command(const QByteArray &line);
    QByteArray ask(const QByteArray &line);
    QProcess m_process;
    int m_port = 0;
};

} // namespace testdb

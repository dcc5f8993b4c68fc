#pragma once
// A small test server written in Python (tests/fixtures/servers/), started
// on 127.0.0.1 for one test: it prints "PORT <n>" once it listens and ends
// when its stdin closes (or, at the latest, when it is killed here).
#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>

namespace testsupport {

class ScriptServer {
public:
    // script: a file name in tests/fixtures/servers/.
    ScriptServer(const QString& script, const QStringList& args)
    {
        const QByteArray source = qgetenv("KESTROVA_SOURCE_DIR");
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(QStringList{QString::fromLocal8Bit(source) + QStringLiteral("/tests/fixtures/servers/") + script} + args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("PORT ")) {
                    m_port = line.mid(5).toInt();
                    return;
                }
            }
        }
    }
    ~ScriptServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    int port() const { return m_port; }
    bool ok() const { return m_port > 0; }
    // What the server printed after its port line (checks it reports).
    QByteArray output() { return m_process.readAll(); }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace testsupport

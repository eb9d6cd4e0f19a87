#include "client/transfer/processwindow.h"
#include "platform/nametext.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace {

constexpr int StartTimeoutMs = 10000;
constexpr int KillTimeoutMs = 5000;
constexpr int TermTimeoutMs = 1000;

QHash<qint64, TitledProcess*>& Running()
{
    static QHash<qint64, TitledProcess*> table;
    return table;
}

} // namespace

TitledProcess::TitledProcess() : QObject(QCoreApplication::instance())
{
    // The engine's messages to its standard error stay visible where the client's go.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &TitledProcess::readTitles);
    connect(&m_process, &QProcess::finished, this, &TitledProcess::finish);
}

TitledProcess::~TitledProcess()
{
    Running().remove(m_pid);
    if (m_process.state() != QProcess::NotRunning) {
        // Only at the client's own end: an engine still running goes with it.
        m_process.kill();
        m_process.waitForFinished(KillTimeoutMs);
    }
}

TitledProcess* TitledProcess::start(const QString& program, const QStringList& arguments)
{
    std::vector<std::string> bytes;
    for (const QString& a : arguments)
        bytes.push_back(NameBytes(a));
    return start(program.toStdString(), bytes);
}

TitledProcess* TitledProcess::start(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment)
{
    auto* p = new TitledProcess;
    // QProcess would pass its arguments through text, which has no form for a byte that
    // is not UTF-8: the child runs the program itself with the bytes, after QProcess
    // has set up its channels. The vectors live until start() returns, past the fork.
    auto argv = std::make_shared<std::vector<std::string>>();
    argv->push_back(program);
    argv->insert(argv->end(), arguments.begin(), arguments.end());
    auto pointers = std::make_shared<std::vector<char*>>();
    for (std::string& a : *argv)
        pointers->push_back(a.data());
    pointers->push_back(nullptr);
    // The environment is put together before the fork: nothing in the child allocates.
    auto names = std::make_shared<std::vector<std::string>>(environment);
    auto env = std::make_shared<std::vector<char*>>();
    for (std::string& e : *names)
        env->push_back(e.data());
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto named = [&](const std::string& extra) {
            const size_t eq = extra.find('=');
            return entry.size() > eq && entry.compare(0, eq + 1, extra, 0, eq + 1) == 0;
        };
        if (std::none_of(names->begin(), names->end(), named))
            env->push_back(*e);
    }
    env->push_back(nullptr);
    p->m_process.setProgram(QString::fromStdString(program));
    p->m_process.setChildProcessModifier([argv, pointers, names, env] {
        // Only returns on failure: QProcess's own start of the program then fails the
        // same way and reports it.
        ::execve(pointers->front(), pointers->data(), env->data());
    });
    p->m_process.start(QIODevice::ReadOnly);
    if (!p->m_process.waitForStarted(StartTimeoutMs)) {
        delete p;
        return nullptr;
    }
    p->m_pid = p->m_process.processId();
    Running().insert(p->m_pid, p);
    return p;
}

TitledProcess* TitledProcess::find(qint64 pid)
{
    return Running().value(pid, nullptr);
}

bool TitledProcess::running() const
{
    return !m_ended && m_process.state() != QProcess::NotRunning;
}

void TitledProcess::readTitles()
{
    m_partial += m_process.readAllStandardOutput();
    bool changed = false;
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_title = QString::fromUtf8(m_partial.constData(), end);
        m_partial.remove(0, end + 1);
        ++m_lines;
        changed = true;
    }
    if (changed)
        emit titleChanged();
}

void TitledProcess::finish()
{
    if (m_ended)
        return;
    readTitles();
    m_ended = true;
    Running().remove(m_pid);
    emit ended();
    deleteLater();
}

void TitledProcess::terminate()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM first: the engine ends at once, having marked its partial file so the
    // next download resumes it. One that does not end within a moment is killed.
    m_process.terminate();
    if (m_process.waitForFinished(TermTimeoutMs))
        return;
    m_process.kill();
    m_process.waitForFinished(KillTimeoutMs);
}

ProcessWindow FindProcessWindow(qint64 pid, const std::function<bool()>& giveUp, int timeoutMs)
{
    ProcessWindow p = TitledProcess::find(pid);
    const QDeadlineTimer deadline(timeoutMs);
    // The wake-up makes giveUp() and the deadline count even when no event comes.
    QTimer wake;
    wake.start(50);
    while (p && p->running() && !p->hasTitle()) {
        if ((giveUp && giveUp()) || deadline.hasExpired())
            return nullptr;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!p || !p->hasTitle())
        return nullptr;
    return p;
}

QString WindowTitle(const ProcessWindow& window, int maxChars)
{
    if (!window)
        return QString();
    return window->title().left(maxChars);
}

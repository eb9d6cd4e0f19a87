#pragma once
// A program started with its window title published on its standard output, one line
// per change and an empty line when its window closes: this is how the client finds
// and watches the transfer engine's window. A process that has ended reads as the
// empty title.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class TitledProcess : public QObject
{
    Q_OBJECT
public:
    // Starts program with its arguments (each passed as one argument, never through a
    // shell). Null when the program could not be started. The object lives until the
    // process has ended and deletes itself then; until that time it can be found by
    // its process id.
    static TitledProcess* start(const QString& program, const QStringList& arguments);
    // The same with the program and its arguments as bytes, passed on unchanged: a
    // file name in them that is not UTF-8 keeps every byte.
    // environment: "NAME=value" entries the program gets besides the client's own.
    static TitledProcess* start(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& environment = {});
    // The running process of that id started by start(), or null.
    static TitledProcess* find(qint64 pid);

    qint64 processId() const { return m_pid; }
    bool running() const;
    // A first line has arrived on the channel: the program has a window title, or has
    // already closed it.
    bool hasTitle() const { return m_lines > 0; }
    // The latest title; empty once the window closed or the process ended.
    QString title() const { return m_ended ? QString() : m_title; }
    // Ends the process (SIGTERM, then kill when it lingers) and waits, bounded, until
    // it is gone.
    void terminate();

signals:
    void titleChanged();
    void ended();

private:
    TitledProcess();
    ~TitledProcess() override;
    void readTitles();
    void finish();

    QProcess m_process;
    QByteArray m_partial; // the start of a line whose end has not arrived yet
    QString m_title;
    qint64 m_pid = 0;
    int m_lines = 0;
    bool m_ended = false;
};

// The window handle of the client's side: null when none was found, and null again
// once its process has gone.
using ProcessWindow = QPointer<TitledProcess>;

// The window of the process started as pid: returned once the process has published
// its first title, waiting until then (events keep running) so the caller never
// watches a window that does not exist yet. None when the process ends first, when
// giveUp() says so, or when no title comes within timeoutMs.
ProcessWindow FindProcessWindow(qint64 pid, const std::function<bool()>& giveUp = {},
                                int timeoutMs = 30000);

// The title of a window, at most maxChars characters; empty for none or a gone one.
QString WindowTitle(const ProcessWindow& window, int maxChars = 255);

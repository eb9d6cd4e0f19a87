#pragma once
// Runs the real Transfer program as the client does: a copy of it in a temporary
// program folder with a settings file and the Internet library beside it, started
// with a job string, offscreen, its message boxes and questions answered through the
// engine's test seam (SKW_TEST_SEAM).
#include "common/ini.h"
#include "common/jobstring.h"
#include "tests/support/temptree.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

struct SeamRecord
{
    std::string kind;
    std::map<std::string, std::string> fields;
    std::string operator[](const std::string& key) const
    {
        const auto it = fields.find(key);
        return it == fields.end() ? std::string("<none>") : it->second;
    }
};

struct EngineRun
{
    bool finished = false; // ended by itself within the time allowed
    int exitCode = -1;
    std::vector<std::string> titles; // the title channel, line by line
    std::vector<SeamRecord> records;
    std::string stderrText;

    // Returns copies in the order they were recorded, or an empty list when no record has that
    // kind.
    std::vector<SeamRecord> of(const std::string& kind) const
    {
        std::vector<SeamRecord> out;
        for (const auto& r : records)
            if (r.kind == kind)
                out.push_back(r);
        return out;
    }
};

class EngineFolder
{
public:
    EngineFolder()
    {
        namespace fs = std::filesystem;
        m_program = m_tree.mkdir("program");
        m_config = m_tree.mkdir("config");
        m_runtime = m_tree.mkdir("runtime");
        // The XDG rules ask that a runtime directory be open to its owner alone.
        fs::permissions(m_runtime, fs::perms::owner_all, fs::perm_options::replace);
        m_seam = m_tree.mkdir("seam");
        // A copy, not a link: the engine finds its folder from /proc/self/exe.
        fs::copy_file(std::string(SKW_PROGRAM_DIR) + "/Transfer", m_program + "/Transfer");
        fs::create_symlink(std::string(SKW_PROGRAM_DIR) + "/libskwinet.so",
                           m_program + "/libskwinet.so");
        m_tree.write("program/SkerrowFTP.Ini", "[SkerrowFTP]\r\n");
        // For code in the test process itself; startProcess sets the variable for the engine
        // separately.
        setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
    }

    const std::string& program() const { return m_program; }
    std::string settingsFile() const { return m_program + "/SkerrowFTP.Ini"; }
    const std::string& config() const { return m_config; }
    const std::string& runtime() const { return m_runtime; }
    TempTree& tree() { return m_tree; }

    std::string handBack() const
    {
        return IniRead(settingsFile(), "Transfer", "Transfer.Exe Last Overwrite Choice",
                       "<absent>");
    }

    // The platform the engine runs on, and whether its test seam answers for the user
    // (off: the engine waits for real keys and clicks).
    QString qpa = QStringLiteral("offscreen");
    bool seam = true;

    // A job started, not waited for.
    bool startJob(QProcess& process, const TransferJob& job)
    {
        std::string s, message;
        if (BuildJobString(job, s, message) != JobError::None)
            return false;
        startProcess(process, {}, {}, std::string(), &s);
        return process.state() == QProcess::Running;
    }

    // Starts the engine with the arguments and waits up to timeoutMs for its end;
    // one that has not ended by then is killed (finished stays false).
    EngineRun run(const QStringList& arguments, const std::vector<std::string>& answers = {},
                  int timeoutMs = 60000, const std::string& configHome = std::string())
    {
        QProcess process;
        startProcess(process, arguments, answers, configHome);
        return finish(process, timeoutMs);
    }

    EngineRun runJob(const TransferJob& job, const std::vector<std::string>& answers = {},
                     int timeoutMs = 60000)
    {
        std::string s, message;
        // A job that cannot be put into a string starts nothing and returns with finished false,
        // which the tests check first.
        if (BuildJobString(job, s, message) != JobError::None)
            return EngineRun{};
        // As bytes, as the client passes it: names that are not UTF-8 stay whole.
        QProcess process;
        startProcess(process, {}, answers, std::string(), &s);
        return finish(process, timeoutMs);
    }

    // Waits for the engine to end (killed after timeoutMs) and gathers what it recorded.
    EngineRun finish(QProcess& process, int timeoutMs)
    {
        EngineRun out;
        out.finished = process.waitForFinished(timeoutMs);
        if (!out.finished) {
            process.kill();
            // Gives the killed process time to be reaped before its output is gathered.
            process.waitForFinished(5000);
        }
        collect(process, out);
        return out;
    }

    // rawArgument: one argument passed as bytes (QProcess would pass it through text).
    void startProcess(QProcess& process, const QStringList& arguments,
                      const std::vector<std::string>& answers,
                      const std::string& configHome = std::string(),
                      const std::string* rawArgument = nullptr)
    {
        std::ofstream(m_seam + "/answers", std::ios::trunc) << Joined(answers);
        std::filesystem::remove(m_seam + "/record");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), qpa);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   QString::fromStdString(configHome.empty() ? m_config : configHome));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(m_runtime));
        if (seam)
            env.insert(QStringLiteral("SKW_TEST_SEAM"), QString::fromStdString(m_seam));
        else
            env.remove(QStringLiteral("SKW_TEST_SEAM"));
        process.setProcessEnvironment(env);
        process.setProgram(QString::fromStdString(m_program + "/Transfer"));
        process.setArguments(arguments);
        std::shared_ptr<std::vector<std::string>> strings;
        if (rawArgument) {
            strings = std::make_shared<std::vector<std::string>>();
            strings->push_back(m_program + "/Transfer");
            strings->push_back(*rawArgument);
            const size_t argc = strings->size();
            for (const QString& e : env.toStringList())
                strings->push_back(e.toStdString());
            auto pointers = std::make_shared<std::vector<char*>>();
            for (size_t i = 0; i < strings->size(); ++i) {
                if (i == argc)
                    pointers->push_back(nullptr);
                pointers->push_back((*strings)[i].data());
            }
            pointers->push_back(nullptr);
            process.setChildProcessModifier([strings, pointers, argc] {
                ::execve(pointers->front(), pointers->data(), pointers->data() + argc + 1);
            });
        }
        process.start();
        process.waitForStarted(10000);
    }

    void collect(QProcess& process, EngineRun& out)
    {
        out.exitCode = process.exitCode();
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        QStringList lines = text.split(QLatin1Char('\n'));
        // Drops only the empty piece after the last line break: two titles "a" and "" arrive as
        // "a\n\n", and the empty one is kept.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (const auto& line : lines)
            out.titles.push_back(line.toStdString());
        out.stderrText = QString::fromUtf8(process.readAllStandardError()).toStdString();
        out.records = Records();
    }

    std::vector<SeamRecord> Records() const
    {
        std::vector<SeamRecord> out;
        std::ifstream in(m_seam + "/record");
        std::string line;
        // Each line is a kind followed by key=value fields, parted by tabs. Splitting comes before
        // unescaping, so an escaped tab stays inside its value. For the last field next is npos,
        // and substr stops at the end of the line.
        while (std::getline(in, line)) {
            SeamRecord r;
            size_t at = line.find('\t');
            r.kind = line.substr(0, at);
            while (at != std::string::npos) {
                const size_t next = line.find('\t', at + 1);
                const std::string field = line.substr(at + 1, next - at - 1);
                const size_t eq = field.find('=');
                r.fields[field.substr(0, eq)] = Unescape(field.substr(eq + 1));
                at = next;
            }
            out.push_back(r);
        }
        return out;
    }

private:
    static std::string Joined(const std::vector<std::string>& lines)
    {
        std::string s;
        for (const auto& l : lines)
            s += l + "\n";
        return s;
    }

    static std::string Unescape(const std::string& s)
    {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            // A backslash at the very end has nothing to escape and is kept. Elsewhere it is read
            // together with the next character, so two backslashes and an n give one backslash and
            // an n, not a line break.
            if (s[i] != '\\' || i + 1 == s.size()) {
                out += s[i];
                continue;
            }
            const char c = s[++i];
            out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        }
        return out;
    }

    TempTree m_tree;
    std::string m_program, m_config, m_runtime, m_seam;
};

#pragma once
// A scripted FTP server of our own for the faults a real server will not produce on
// request: replies that never come, dropped connections, over-long or odd replies.
// It runs in a thread of the test, on 127.0.0.1 with a free port, serves one control
// connection per script, one after the other, and records every command line it receives.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What happens on the data connection after a step's reply.
enum class FakeData {
    None,    // no data connection
    Send,    // send payload, close the data connection, then send finalReply
    Receive, // read until the client closes, keep the bytes, then send finalReply
    Never,   // an active-mode data connection that never comes (nothing is sent either)
    Stall,   // the data connection is made, then nothing is sent until the client closes it
};

struct FakeFtpStep
{
    // The verb the client must send (compared case-blind, arguments ignored). A line
    // that does not match is answered with "500 Unexpected command." and the step
    // waits for the next line.
    std::string command = {};
    // A step the client may leave out: a line that does not match goes on to the next step
    // (a command a client sends only where it needs it, such as MDTM).
    bool optional = false;
    // Sent after the command; each line must end in CRLF. In replies of a passive step
    // "{p1}" and "{p2}" stand for the data port's high and low byte, "{port}" for it all.
    std::string reply = {};
    FakeData data = FakeData::None;
    std::string payload = {}; // for FakeData::Send
    // For FakeData::Send: close the control and the data connection after sending
    // this many bytes of the payload (a server dying mid-transfer).
    size_t dropAfterBytes = SIZE_MAX;
    std::string finalReply = {};
    bool passive = false; // open a passive data listener before sending the reply
    bool silence = false; // after this step's reply never answer again
    bool drop = false;    // close the control connection after this step
    // After the reply, send this line every trickleMs until the client sends its next
    // line or closes (at most 200 times): a server that keeps the client waiting.
    std::string trickle = {};
    int trickleMs = 200;
    // For active steps: the local address the server connects from ("127.0.0.2" to
    // pose as another host).
    std::string activeFrom = "127.0.0.1";
    // Waits this long before the reply, as a server at the end of a long link seems to.
    int delayMs = 0;
};

// One script per control connection, in the order the client makes them.
struct FakeFtpSessions
{
    explicit FakeFtpSessions(std::vector<std::vector<FakeFtpStep>> s) : scripts(std::move(s)) {}
    std::vector<std::vector<FakeFtpStep>> scripts;
};

class FakeFtpServer
{
public:
    explicit FakeFtpServer(std::vector<FakeFtpStep> script,
                           std::string greeting = "220 Fake server ready.\r\n");
    // One script per control connection: the next is served once the one before has
    // ended (a client that gave up a connection and logs in again).
    explicit FakeFtpServer(FakeFtpSessions sessions,
                           std::string greeting = "220 Fake server ready.\r\n");
    ~FakeFtpServer();
    FakeFtpServer(const FakeFtpServer&) = delete;
    FakeFtpServer& operator=(const FakeFtpServer&) = delete;

    uint16_t port() const { return m_port; }
    std::string hostPort() const; // "127.0.0.1:PORT"

    // Every command line received so far, without its CRLF.
    std::vector<std::string> transcript() const;
    // Only the verbs of transcript(), upper-cased.
    std::vector<std::string> verbs() const;
    // Waits (bounded) until at least count lines have arrived or the session ended.
    bool waitForCommands(size_t count, int timeoutMs = 5000) const;
    // Waits (bounded) until the client has closed the control connection (the last one).
    bool waitForEnd(int timeoutMs = 5000) const;
    // Control connections accepted so far.
    int sessions() const;
    // Bytes received by FakeData::Receive steps.
    std::string received() const;
    // Ends the session and the thread (also done by the destructor).
    void stop();

    // Standard log-in steps: USER -> 331, PASS -> 230, SYST -> 215 UNIX, FEAT -> features
    // (may be empty for a server that has no FEAT), TYPE -> 200.
    static std::vector<FakeFtpStep> login(const std::string& features = "");

private:
    void run();
    void serveSession(int control, const std::vector<FakeFtpStep>& script);
    bool serveStep(int control, const FakeFtpStep& step, int& passiveListener,
                   std::string& activeHost, uint16_t& activePort);
    bool readLine(int fd, std::string& buffer, std::string& line);
    void record(const std::string& line);

    std::vector<std::vector<FakeFtpStep>> m_sessions;
    std::string m_greeting;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_transcript;
    std::string m_received;
    bool m_ended = false;
    int m_accepted = 0;
};

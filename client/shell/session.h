#pragma once
// The one FTP session of the client: Connect, Disconnect, the on line / off line
// state of the main window and the keep-alive probe.
#include "common/truststore.h"
#include "inet/wininet.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class Main;

class Session {
public:
    explicit Session(Main& main);
    ~Session();

    HINTERNET SessionHandle = nullptr;
    HINTERNET ConnectionHandle = nullptr;

    bool onLine() const { return m_onLine; }
    // Which session this is: a new number each time the client goes on line or off
    // line, so that what was taken from one session is known to belong to it.
    uint64_t generation() const { return m_generation; }

    // How the session's control connection is protected, as the library's log-in
    // reported it ("The session is encrypted: TLSv1.3, cipher ...").
    struct Protection
    {
        bool encrypted = false;
        QString version; // "TLS 1.3"
        QString cipher;
    };
    static Protection ProtectionOf(const std::string& replies);
    const Protection& protection() const { return m_protection; }
    // The security that every further log-in for this session (an engine's job, any
    // other connection to its server) must use (inet/sitesecurity.h): "Require TLS" when
    // the session is encrypted or its site requires TLS, "No TLS" when the user allowed
    // clear text, else "TLS if offered"; empty while off line.
    const std::string& JobSecurity() const { return m_jobSecurity; }
    // The passphrases of encrypted SSH keys the user gave in this run (kept in memory
    // only), which an engine's job is handed beside its security.
    const std::vector<KeyPassphrase>& KeyPassphrases() const { return m_keyPassphrases; }
    // The answers the user gave to SFTP servers' keyboard-interactive questions in this
    // run (memory only), for the engine's log-ins.
    const std::vector<KeyboardAnswers>& KeyboardAnswersGiven() const { return m_keyboardAnswers; }

    // cmdConnect: opens a session on the selected site.
    void Connect();
    void cmdDisconnect_Click();
    void SetConnectionState(bool onLine);
    // tmrStayConnected: a search of the current server folder tells whether the
    // server still answers; a dead session is ended with "Lost connection".
    void StayConnected();
    // Whether a probe's outcome means the session is alive.
    static bool ProbeAlive(bool gotHandle, DWORD error);

    // Whether a call's error (and the reply it left) means the library gave the
    // connection up: a time-out, a dropped or reset connection, a reply that broke the
    // protocol, or the server's 421 (RFC 959 section 4.2: it is closing the connection).
    static bool ConnectionBroken(DWORD error, const std::string& lastReply);
    // Called with each server call's outcome (Main::LogLastReply): a broken connection
    // leads to the lost-connection path once the operation under way has ended.
    void NoteCallResult(DWORD error, const std::string& lastReply);
    // The connection was found broken and the session has not ended yet.
    bool lost() const { return !m_lostCause.isEmpty(); }
    // A message text followed by the cause of a failed call in words (and the server's
    // reply when there is one), with CR line breaks.
    static QString WithCause(const QString& text, DWORD error, const std::string& lastReply);

private:
    void lostConnection();

    Main& m_main;
    bool m_onLine = false;
    uint64_t m_generation = 0;
    QString m_lostCause;
    Protection m_protection;
    std::string m_jobSecurity;
    std::vector<KeyPassphrase> m_keyPassphrases;
    std::vector<KeyboardAnswers> m_keyboardAnswers;
};

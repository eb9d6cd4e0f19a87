#pragma once
// The one FTP session of the client: Connect, Disconnect, the on line / off line
// state of the main window and the keep-alive probe.
#include "inet/wininet.h"

class Main;

class Session {
public:
    explicit Session(Main& main);
    ~Session();

    HINTERNET SessionHandle = nullptr;
    HINTERNET ConnectionHandle = nullptr;

    bool onLine() const { return m_onLine; }

    // cmdConnect: opens a session on the selected site.
    void Connect();
    void cmdDisconnect_Click();
    void SetConnectionState(bool onLine);
    // tmrStayConnected: a search of the current server folder tells whether the
    // server still answers; a dead session is ended with "Lost connection".
    void StayConnected();
    // Whether a probe's outcome means the session is alive.
    static bool ProbeAlive(bool gotHandle, DWORD error);

private:
    Main& m_main;
    bool m_onLine = false;
};

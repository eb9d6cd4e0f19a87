#pragma once
// The popup menus of the four views and the commands on one side, joined to the
// views' events and to the menus' entries.
#include <memory>

class Main;
class Menus;
class LocalCommands;
class RemoteCommands;
class Clipboard;
class LocalPaste;
class ServerPaste;

class Commands
{
public:
    explicit Commands(Main& main);
    ~Commands();

    Menus& menus() { return *m_menus; }
    LocalCommands& local() { return *m_local; }
    RemoteCommands& remote() { return *m_remote; }
    Clipboard& clipboard() { return *m_clipboard; }
    LocalPaste& localPaste() { return *m_localPaste; }
    ServerPaste& serverPaste() { return *m_serverPaste; }

private:
    void connectMenus();
    void connectPanes();

    Main& m_main;
    std::unique_ptr<Menus> m_menus;
    std::unique_ptr<LocalCommands> m_local;
    std::unique_ptr<RemoteCommands> m_remote;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<ServerPaste> m_serverPaste;
    std::unique_ptr<LocalPaste> m_localPaste;
};

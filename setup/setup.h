#pragma once
// SkwSetup's window: completes the installation in the folder it lies in. Run() goes
// through the five steps by itself (system checks, the applications-menu group, the
// desktop shortcut), says how it went and closes the window.
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

class Setup : public QWidget
{
public:
    Setup();

    // The whole setup, from showing the window to closing it.
    void Run();

    // The libraries the client needs from the system, by the names the loader finds.
    static QStringList RuntimeLibraries();
    // The address the warnings name, a setting of the build.
    static QString SupportAddress();
    // A desktop entry that starts a program named SkerrowFTP (of any installation) by
    // its absolute path: the only kind of file the setup replaces on the desktop.
    static bool IsOurShortcut(const QString& path);

    // Tests reach the other kinds of system and a system without a library.
    void setWindowsKind(const std::string& kind) { m_kind = kind; }
    void setRuntimeLibraries(const QStringList& names) { m_libraries = names; }

    QLabel* lblMarker[5] = {};
    QLabel* lblStep[5] = {};
    QLabel* lblWebAddress = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showMarker(int step);
    void checkSystem(const std::string& systemFolder);
    QString placeOnMenu(const std::string& installFolder);
    QString offerShortcut(const std::string& installFolder);

    std::string m_kind;
    // The theme icon the entries name; empty when the icons could not be installed.
    QString m_icon;
    QStringList m_libraries;
    QPixmap m_picture;
    bool m_running = false;
};

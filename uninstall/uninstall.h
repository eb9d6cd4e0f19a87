#pragma once
// SkwUnins's window: after one last question it removes the installation of the folder
// it lies in (the menu group, the installed files, the desktop shortcut) and hands
// over to the clean-up program for what it cannot remove while it runs.
#include "uninstall/removal.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <string>

class Uninstall : public QWidget
{
public:
    Uninstall();

    // The removal behind "&Uninstall".
    void cmdUninstall_Click();

    // The clean-up program once it was started (tests wait for it).
    CleanupHandOver& handOver() { return m_handOver; }

    QLabel* lblRemoving = nullptr;
    QLabel* lblFolder = nullptr;
    QPushButton* cmdUninstall = nullptr;
    QPushButton* cmdExit = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_installFolder;
    QPixmap m_picture;
    CleanupHandOver m_handOver;
};

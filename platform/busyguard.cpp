#include "platform/busyguard.h"

#include <QApplication>
#include <QGuiApplication>

namespace {
int g_active = 0;
}

int BusyGuard::active()
{
    return g_active;
}

BusyGuard::BusyGuard(QWidget* window) : m_window(window)
{
    ++g_active;
    if (m_window) {
        m_wasEnabled = m_window->isEnabled();
        m_window->setEnabled(false);
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyGuard::~BusyGuard()
{
    --g_active;
    QGuiApplication::restoreOverrideCursor();
    if (m_window)
        m_window->setEnabled(m_wasEnabled);
}

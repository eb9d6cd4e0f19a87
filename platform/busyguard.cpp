#include "platform/busyguard.h"

#include <QApplication>
#include <QGuiApplication>

BusyGuard::BusyGuard(QWidget* window) : m_window(window)
{
    if (m_window) {
        m_wasEnabled = m_window->isEnabled();
        m_window->setEnabled(false);
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyGuard::~BusyGuard()
{
    QGuiApplication::restoreOverrideCursor();
    if (m_window)
        m_window->setEnabled(m_wasEnabled);
}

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
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == m_window || m_window->isAncestorOf(focus)))
            m_focus = focus;
        m_window->setEnabled(false);
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyGuard::~BusyGuard()
{
    --g_active;
    QGuiApplication::restoreOverrideCursor();
    if (!m_window)
        return;
    m_window->setEnabled(m_wasEnabled);
    // Only back where nothing else took the keyboard meanwhile (a dialog the operation
    // opened, another window the user went to).
    if (m_focus && !QApplication::focusWidget() && m_focus->isEnabled() && m_focus->isVisible())
        m_focus->setFocus(Qt::OtherFocusReason);
}

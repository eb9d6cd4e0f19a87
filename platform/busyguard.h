#pragma once
// A long operation: disables the window and shows the wait pointer; both are
// restored when the guard goes out of scope, on every way out, and so is the keyboard
// focus the window had (disabling a window takes it from the widget that held it).
#include <QPointer>
#include <QWidget>

class BusyGuard {
public:
    explicit BusyGuard(QWidget* window);
    ~BusyGuard();
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    // How many guards are alive: none means no long operation is under way.
    static int active();

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
    bool m_wasEnabled = true;
};

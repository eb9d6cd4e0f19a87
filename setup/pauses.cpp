/*
 * Waits by spinning a local event loop until a timer quits it, so timers and paint events still
 * run.
 */
#include "setup/pauses.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

void PauseMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void ShortPause()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        PauseMs(20);
    }
}

/*
 * Moves a window back onto a screen when too little of its title strip can be reached.
 * KeepOnScreen collects the screens' usable areas, and BroughtOnScreen picks the nearest one and
 * computes the new place; the size stays as it is.
 */
#include "client/shell/onscreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace {

// The strip that must be reachable to move the window with the pointer.
QRect titleStrip(const QRect& w)
{
    return QRect(w.left(), w.top(), w.width(), std::min(w.height(), 24));
}

// Squared gap, 0 on an axis where the rectangles overlap; gaps of 30 and 40 give 2500. The wide
// type keeps the squares from overflowing.
long long distance(const QRect& a, const QRect& b)
{
    const long long dx = std::max({0, b.left() - a.right(), a.left() - b.right()});
    const long long dy = std::max({0, b.top() - a.bottom(), a.top() - b.bottom()});
    return dx * dx + dy * dy;
}

int clampStart(int start, int length, int areaStart, int areaLength)
{
    // An oversized window starts at the area's edge, which also keeps clamp's upper bound from
    // falling below its lower one.
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

} // namespace

QRect BroughtOnScreen(const QRect& window, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return window;
    const QRect strip = titleStrip(window);
    for (const QRect& s : screens) {
        // A strip 24 high needs 12 rows and 60 columns on one screen.
        const QRect seen = s.intersected(strip);
        // Enough of the title strip to grab it.
        if (seen.width() >= std::min(strip.width(), 60) && seen.height() >= strip.height() / 2)
            return window;
    }
    QRect best = screens.front();
    long long bestDistance = LLONG_MAX;
    for (const QRect& s : screens) {
        const long long d = distance(s, window);
        if (d < bestDistance) {
            bestDistance = d;
            best = s;
        }
    }
    QRect moved = window;
    moved.moveLeft(clampStart(window.left(), window.width(), best.left(), best.width()));
    moved.moveTop(clampStart(window.top(), window.height(), best.top(), best.height()));
    return moved;
}

void KeepOnScreen(QWidget* window)
{
    QList<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens.append(s->availableGeometry());
    const QRect now = window->frameGeometry();
    const QRect moved = BroughtOnScreen(now, screens);
    if (moved.topLeft() != now.topLeft())
        window->move(moved.topLeft());
}

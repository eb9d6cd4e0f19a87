#pragma once
#include <QList>
#include <QRect>

class QWidget;

// A window whose title strip lies on no screen is moved onto the screen it is
// nearest to (the first screen when it is near none), whole when it fits.
QRect BroughtOnScreen(const QRect& window, const QList<QRect>& screens);
// Moves a top-level window by that rule onto the screens' available areas.
void KeepOnScreen(QWidget* window);

#pragma once
#include <QList>
#include <QRect>

// A window whose title strip lies on no screen is moved onto the screen it is
// nearest to (the first screen when it is near none), whole when it fits.
QRect BroughtOnScreen(const QRect& window, const QList<QRect>& screens);

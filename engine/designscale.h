#pragma once
// A window's design places (twips) scaled to the face it is shown with: where the
// face is wider or taller than the design's, every place and size grows alike, so that
// each label holds its longest text and the rows keep their order.
#include "platform/twips.h"

#include <QFontMetrics>
#include <QString>

#include <algorithm>

struct DesignScale
{
    double x = 1;
    double y = 1;
    int X(double twips) const { return qRound(Px(twips) * x); }
    int Y(double twips) const { return qRound(Px(twips) * y); }
    // Room for text, and a blank after it, between left and nextLeft (twips).
    void fit(const QFontMetrics& fm, const QString& text, int left, int nextLeft)
    {
        const int gap = fm.horizontalAdvance(QLatin1Char(' '));
        x = std::max(x, (fm.horizontalAdvance(text) + gap) / double(Px(nextLeft - left)));
    }
    // Rows pitch twips apart hold a line of the face.
    void fitRows(const QFontMetrics& fm, int pitch)
    {
        y = std::max(y, fm.height() / double(Px(pitch)));
    }
};

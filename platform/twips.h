#pragma once
// The engine's windows are laid out in twips (1/1440 inch); the screen's logical DPI
// converts them to pixels at the last step (15 twips per pixel at 96 DPI).
#include <QGuiApplication>
#include <QScreen>
#include <QtMath>

inline double TwipsPerPixel()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}
inline int Px(double twips)
{
    return qRound(twips / TwipsPerPixel());
}
inline int Twips(int pixels)
{
    return qRound(pixels * TwipsPerPixel());
}

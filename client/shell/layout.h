#pragma once
// The main window's layout arithmetic, in twips and single precision, kept apart
// from the widgets so that any window size can be checked without a window.
#include <QRect>

struct TwipsRect {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
};

// Width or height set to a negative value is refused and the old one kept, as a
// control refuses a negative size; the remaining steps still run.
void SetWidth(TwipsRect& r, float width);
void SetHeight(TwipsRect& r, float height);

// Places of the framed controls, as designed (x, y, width, height).
struct MainLayout {
    TwipsRect lblLocal{30, 570, 3600, 225};
    TwipsRect lblLocalPath{750, 600, 2865, 195};
    TwipsRect TView1{30, 810, 3600, 2820};
    TwipsRect picVertical{3630, 555, 60, 5700};
    TwipsRect ListView1{3690, 540, 5250, 3090};
    TwipsRect picHorizontal{0, 3630, 8955, 60};
    TwipsRect lblServer{30, 3690, 3600, 225};
    TwipsRect lblServerPath{870, 3720, 2745, 195};
    TwipsRect TView2{30, 3960, 3600, 1995};
    TwipsRect ListView2{3690, 3660, 5250, 2295};
    float statusBarHeight = 255;
};

// Window sizes in twips: outer (frame included) and client (below the menu bar).
struct WindowTwips {
    float outerWidth = 0;
    float outerHeight = 0;
    float clientWidth = 0;
    float clientHeight = 0;
};

void HeightChange(MainLayout& l, const WindowTwips& w);
void WidthChange(MainLayout& l, const WindowTwips& w);

// A splitter bar released after a drag: clamped to its limits.
void ReleaseVertical(MainLayout& l, float outerWidth);
void ReleaseHorizontal(MainLayout& l, float outerHeight);

// Whole twips, halves to even (how a single becomes a whole place).
float RoundTwips(float value);

// Twips and pixels by the screen's logical DPI (15 twips per pixel at 96 DPI).
float TwipsPerPixel(int logicalDpi);
int ToPixels(float twips, float twipsPerPixel);
QRect ToPixels(const TwipsRect& r, float twipsPerPixel);

class QWidget;
// The windows' text size: 8 points, the size the twips places were made for.
void UseProgramFont(QWidget* window);

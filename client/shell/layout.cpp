/*
 * Fits the rectangles of a MainLayout to a window size and converts twips to pixels. The two
 * splitter bars are the inputs that divide the window: HeightChange works from the top of
 * picHorizontal, WidthChange from the left of picVertical. After a drag the Release functions
 * clamp the bar, and the layout functions must run afterwards for the panes to follow.
 */
#include "client/shell/layout.h"

#include <cmath>

void SetWidth(TwipsRect& r, float width)
{
    if (width >= 0)
        r.width = width;
}

void SetHeight(TwipsRect& r, float height)
{
    if (height >= 0)
        r.height = height;
}

float RoundTwips(float value) { return std::nearbyint(value); }

void HeightChange(MainLayout& l, const WindowTwips& w)
{
    const float H = w.outerHeight;
    const float S = w.clientHeight;
    // Height of the frame and menu. Taking it off H below makes the lower panes end at the client
    // height less the status bar: with H 7000, S 6300 and TView2 at 3915, its height is 7000 -
    // 3915 - 255 - 700 = 2130 and its bottom 6045.
    const float N = RoundTwips(H - S);

    SetHeight(l.picVertical, S - l.picVertical.top - 240);
    l.TView1.top = l.lblLocal.top + l.lblLocal.height;
    SetHeight(l.TView1, l.picHorizontal.top - l.TView1.top);
    // Set before the lines below, which place the server path, TView2 and ListView2 from it.
    l.lblServer.top = l.picHorizontal.top + l.picHorizontal.height;
    l.lblServerPath.top = l.lblServer.top + 30;
    l.lblLocalPath.top = l.lblLocal.top + 30;
    l.TView2.top = l.lblServer.top + l.lblServer.height;
    SetHeight(l.TView2, RoundTwips(H - l.TView2.top - l.statusBarHeight - N));
    l.ListView1.top = l.lblLocal.top - 15;
    SetHeight(l.ListView1, l.picHorizontal.top - l.ListView1.top);
    l.ListView2.top = l.lblServer.top - 45;
    SetHeight(l.ListView2, RoundTwips(H - l.ListView2.top - l.statusBarHeight - N));
}

void WidthChange(MainLayout& l, const WindowTwips& w)
{
    const float W = w.outerWidth;
    const float C = w.clientWidth;

    SetWidth(l.picHorizontal, W - 40);
    // The panes start at 30, so this width ends them at the bar: for a bar at 3630, 30 + 3600.
    const float paneWidth = l.picVertical.left - 30;
    SetWidth(l.lblLocal, paneWidth);
    SetWidth(l.TView1, paneWidth);
    SetWidth(l.lblServer, paneWidth);
    SetWidth(l.TView2, paneWidth);
    l.ListView1.left = l.picVertical.left + 60;
    SetWidth(l.ListView1, C - (l.picVertical.left + 60));
    l.ListView2.left = l.ListView1.left;
    SetWidth(l.ListView2, C - (l.picVertical.left + 60));
    l.lblLocalPath.left = l.lblLocal.left + 750;
    // Ends 30 twips short of the pane's right edge: 3600 - 780 = 2820 wide, ending at 3600.
    SetWidth(l.lblLocalPath, l.lblLocal.width - l.lblLocalPath.left);
    l.lblServerPath.left = l.lblServer.left + 840;
    SetWidth(l.lblServerPath, l.lblLocal.width - l.lblServerPath.left);
}

void ReleaseVertical(MainLayout& l, float outerWidth)
{
    if (l.picVertical.left < 1800)
        l.picVertical.left = 1800;
    // Tested last, so the right limit wins when the two cross: at an outer width of 3000 the bar
    // goes to 1600.
    if (l.picVertical.left > outerWidth - 1400)
        l.picVertical.left = outerWidth - 1400;
}

void ReleaseHorizontal(MainLayout& l, float outerHeight)
{
    if (l.picHorizontal.top < 1800)
        l.picHorizontal.top = 1800;
    if (l.picHorizontal.top > outerHeight - 2100)
        l.picHorizontal.top = outerHeight - 2100;
}

// An inch has 1440 twips: 120 DPI gives 12. An unusable DPI falls back to 15.
float TwipsPerPixel(int logicalDpi) { return logicalDpi > 0 ? 1440.0f / logicalDpi : 15.0f; }

int ToPixels(float twips, float twipsPerPixel)
{
    // Halves go away from zero here, unlike in RoundTwips: 1.5 and 2.5 become 2 and 3.
    return static_cast<int>(std::lround(twips / twipsPerPixel));
}

QRect ToPixels(const TwipsRect& r, float twipsPerPixel)
{
    // Edges are converted rather than sizes, so neighbours that meet in twips meet in pixels.
    const int x0 = ToPixels(r.left, twipsPerPixel);
    const int y0 = ToPixels(r.top, twipsPerPixel);
    // At 15 twips per pixel, left 22 and width 22 give edges 1 and 3, so 2 pixels; the width alone
    // would round to 1.
    const int x1 = ToPixels(r.left + r.width, twipsPerPixel);
    const int y1 = ToPixels(r.top + r.height, twipsPerPixel);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

#include <QWidget>

// Changes the size and keeps the family. Call it before children are measured, as they inherit
// this font.
void UseProgramFont(QWidget* window)
{
    QFont f = window->font();
    f.setPointSizeF(8);
    window->setFont(f);
}

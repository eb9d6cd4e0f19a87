// The main window's layout arithmetic for any window size, the splitter limits, and
// the real window following them.
#include "client/shell/layout.h"
#include "client/shell/onscreen.h"
#include "client/shell/splitterbar.h"
#include "tests/client/clientfixture.h"
#include "tests/support/qt/qttestmain.h"

#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

// HeightChange works on a plain MainLayout, so no window or fixture is needed. The test sets the
// horizontal bar's top and the window heights, then checks that everything above the bar takes its
// height from the bar and everything below it shares what is left.
TEST(Layout, HeightChangeForManyWindowSizes)
{
    // H outer height, S client height (below the menu bar); N = H - S rounded.
    struct Case
    {
        float H, S, horizontalTop;
        float tview1Height, lblServerTop, tview2Top, tview2Height, lv1Height, lv2Top, lv2Height,
            verticalHeight;
    };
    // With the bar at `top`, the expected values are top - 795 for TView1's height, top + 60 and
    // top + 285 for lblServer and TView2, top - 555 and top + 15 for the lists, and S - 795 for
    // the vertical bar. The lower heights are rounded: TView2 gets H - top - 540 - N, so 6840 -
    // 3214.8 - 540 - 300 = 2785.2 is expected as 2785, and ListView2 gets 270 more.
    const Case cases[] = {
        // The default window: 6840 high, 20-pixel menu bar and no frame.
        {6840, 6540, 3214.8f, 2419.8f, 3274.8f, 3499.8f, 2785, 2659.8f, 3229.8f, 3055, 5745},
        {9000, 8700, 4000, 3205, 4060, 4285, 4160, 3445, 4015, 4430, 7905},
        // Halves round to even: H - top - 255 - N = 2500.5 becomes 2500.
        {7000.5f, 6700, 3000, 2205, 3060, 3285, 3160, 2445, 3015, 3430, 5905},
    };
    for (const Case& c : cases) {
        MainLayout l;
        l.picHorizontal.top = c.horizontalTop;
        // WindowTwips takes outer width, outer height, client width, client height, in that order.
        // The widths here are filler for the height rule.
        HeightChange(l, WindowTwips{9120, c.H, 9120, c.S});
        EXPECT_FLOAT_EQ(l.TView1.top, 795) << c.H;
        EXPECT_FLOAT_EQ(l.TView1.height, c.tview1Height) << c.H;
        EXPECT_FLOAT_EQ(l.lblServer.top, c.lblServerTop) << c.H;
        EXPECT_FLOAT_EQ(l.lblServerPath.top, c.lblServerTop + 30) << c.H;
        EXPECT_FLOAT_EQ(l.lblLocalPath.top, 600) << c.H;
        EXPECT_FLOAT_EQ(l.TView2.top, c.tview2Top) << c.H;
        EXPECT_FLOAT_EQ(l.TView2.height, c.tview2Height) << c.H;
        EXPECT_FLOAT_EQ(l.ListView1.top, 555) << c.H;
        EXPECT_FLOAT_EQ(l.ListView1.height, c.lv1Height) << c.H;
        EXPECT_FLOAT_EQ(l.ListView2.top, c.lv2Top) << c.H;
        EXPECT_FLOAT_EQ(l.ListView2.height, c.lv2Height) << c.H;
        EXPECT_FLOAT_EQ(l.picVertical.height, c.verticalHeight) << c.H;
        EXPECT_FLOAT_EQ(l.picVertical.top, 555) << c.H;
    }
}

TEST(Layout, WidthChangeForManyWindowSizes)
{
    // W is the outer width and C the client width, both in twips. The second case has them 60
    // apart, so it shows which of the two a rule uses.
    struct Case
    {
        float W, C, verticalLeft;
        float paneWidth, listLeft, listWidth, localPathWidth, serverPathWidth;
    };
    // Traced for the second case: the left panes are 5000 - 30 = 4970 wide, the lists start at
    // 5000 + 60 = 5060 and fill the client width, 11940 - 5060 = 6880. The path labels lose their
    // own left offset from the pane: 4970 - 780 = 4190 and 4970 - 870 = 4100.
    const Case cases[] = {
        {9120, 9120, 3921.6f, 3891.6f, 3981.6f, 5138.4f, 3111.6f, 3021.6f},
        {12000, 11940, 5000, 4970, 5060, 6880, 4190, 4100},
        {4000, 4000, 1800, 1770, 1860, 2140, 990, 900},
    };
    for (const Case& c : cases) {
        MainLayout l;
        l.picVertical.left = c.verticalLeft;
        WidthChange(l, WindowTwips{c.W, 6840, c.C, 6540});
        // The horizontal bar follows the outer width, unlike the lists, which follow the client
        // width: 12000 - 40 = 11960 in the second case.
        EXPECT_FLOAT_EQ(l.picHorizontal.width, c.W - 40) << c.W;
        EXPECT_FLOAT_EQ(l.picHorizontal.left, 0) << c.W;
        for (const TwipsRect* r : {&l.lblLocal, &l.TView1, &l.lblServer, &l.TView2})
            EXPECT_FLOAT_EQ(r->width, c.paneWidth) << c.W;
        EXPECT_FLOAT_EQ(l.ListView1.left, c.listLeft) << c.W;
        EXPECT_FLOAT_EQ(l.ListView2.left, c.listLeft) << c.W;
        EXPECT_FLOAT_EQ(l.ListView1.width, c.listWidth) << c.W;
        EXPECT_FLOAT_EQ(l.ListView2.width, c.listWidth) << c.W;
        EXPECT_FLOAT_EQ(l.lblLocalPath.left, 780) << c.W;
        EXPECT_FLOAT_EQ(l.lblLocalPath.width, c.localPathWidth) << c.W;
        EXPECT_FLOAT_EQ(l.lblServerPath.left, 870) << c.W;
        EXPECT_FLOAT_EQ(l.lblServerPath.width, c.serverPathWidth) << c.W;
    }
}

TEST(Layout, TinyWindowSkipsRefusedStepsAndRunsTheRest)
{
    MainLayout l;
    // An untouched default layout, kept to recognise the sizes that a refused step must leave
    // alone.
    const MainLayout before;
    l.picHorizontal.top = 3000;
    // A client height of 600 leaves 600 - 795 = -195 for the vertical bar, and a bar at 3000 in a
    // window 900 high leaves even less for the lower panes.
    HeightChange(l, WindowTwips{1000, 900, 1000, 600});
    // Negative heights are refused: the old ones stay.
    EXPECT_FLOAT_EQ(l.picVertical.height, before.picVertical.height);
    EXPECT_FLOAT_EQ(l.TView2.height, before.TView2.height);
    EXPECT_FLOAT_EQ(l.ListView2.height, before.ListView2.height);
    // The steps after them still ran.
    EXPECT_FLOAT_EQ(l.ListView2.top, 3015);
    EXPECT_FLOAT_EQ(l.TView1.height, 2205);

    l.picVertical.left = 3000;
    // Here 20 - 40 and 20 - 3060 are negative, so the horizontal bar and ListView1 keep their
    // widths, while the steps that depend on the vertical bar alone still give 3000 + 60 and 3000
    // - 30.
    WidthChange(l, WindowTwips{20, 20, 20, 20});
    EXPECT_FLOAT_EQ(l.picHorizontal.width, before.picHorizontal.width);
    EXPECT_FLOAT_EQ(l.ListView1.width, before.ListView1.width);
    EXPECT_FLOAT_EQ(l.ListView1.left, 3060);
    EXPECT_FLOAT_EQ(l.lblLocal.width, 2970);
}

// A released bar must lie at least 1800 twips from the left or top edge, and at least 1400
// (vertical) or 2100 (horizontal) before the outer right or bottom edge.
TEST(Layout, SplitterReleasesAreClamped)
{
    struct Case
    {
        const char* what;
        bool vertical;
        float position, outer, expected;
    };
    // The case of width 2000 fixes the order of the two limits: 500 is first raised to 1800, then
    // cut to 2000 - 1400 = 600. With the upper limit applied first the result would be 1800.
    const Case cases[] = {
        {"vertical at 500", true, 500, 9120, 1800},
        {"vertical beyond the right edge", true, 12000, 9120, 9120 - 1400},
        {"vertical inside", true, 4000, 9120, 4000},
        {"vertical, window too narrow for both limits", true, 500, 2000, 600},
        {"horizontal at 100", false, 100, 6840, 1800},
        {"horizontal near the bottom", false, 6500, 6840, 6840 - 2100},
        {"horizontal inside", false, 3000, 6840, 3000},
    };
    for (const Case& c : cases) {
        MainLayout l;
        if (c.vertical) {
            l.picVertical.left = c.position;
            ReleaseVertical(l, c.outer);
            EXPECT_FLOAT_EQ(l.picVertical.left, c.expected) << c.what;
        } else {
            l.picHorizontal.top = c.position;
            ReleaseHorizontal(l, c.outer);
            EXPECT_FLOAT_EQ(l.picHorizontal.top, c.expected) << c.what;
        }
    }
}

TEST(Layout, TwipsBecomePixelsByTheScreensDpi)
{
    // An inch has 1440 twips, so 1440 / 96 = 15 and 1440 / 144 = 10. A rectangle is converted side
    // by side: 30, 570, 3600 and 225 twips become 2, 38, 240 and 15 pixels.
    EXPECT_FLOAT_EQ(TwipsPerPixel(96), 15);
    EXPECT_FLOAT_EQ(TwipsPerPixel(144), 10);
    EXPECT_EQ(ToPixels(9120, 15), 608);
    EXPECT_EQ(ToPixels(TwipsRect{30, 570, 3600, 225}, 15), QRect(2, 38, 240, 15));
}

TEST(Layout, WindowOffEveryScreenIsBroughtBack)
{
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case
    {
        QRect window, expected;
    };
    // A window that can still be reached keeps its place, and in no case does the size change. For
    // the far right one the nearest screen ends at 1920 + 1280 = 3200, so its left becomes 3200 -
    // 600 = 2600. The one at y = 1070 shows just 10 rows of pixels, which is too little, and moves
    // up to 1080 - 400 = 680.
    const Case cases[] = {
        {{100, 100, 600, 400}, {100, 100, 600, 400}},     // on the first screen
        {{2000, 50, 600, 400}, {2000, 50, 600, 400}},     // on the second screen
        {{1800, 10, 600, 400}, {1800, 10, 600, 400}},     // across both
        {{60000, 300, 600, 400}, {2600, 300, 600, 400}},  // far right: onto the nearest
        {{-5000, -5000, 600, 400}, {0, 0, 600, 400}},     // far up and left
        {{100, 1070, 600, 400}, {100, 680, 600, 400}},    // only the frame's top edge showing
        {{-3000, 0, 4000, 2000}, {-3000, 0, 4000, 2000}}, // its title strip reachable
        {{-3000, -3000, 4000, 2000}, {0, 0, 4000, 2000}}, // larger than the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(BroughtOnScreen(c.window, screens), c.expected) << c.window.x();
}

using MainLayoutWindow = ClientTest;

TEST_F(MainLayoutWindow, ResizeRunsTheLayoutAndMinimizingChangesNothing)
{
    Main& m = start();
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    m.setWindowWidth(10500);
    m.setWindowHeight(7500);
    // The setters take outer sizes in twips, 10500 being 700 pixels at 96 DPI. A window manager
    // may apply the size later, so the test waits for it before reading the layout.
    EXPECT_EVENTUALLY_EQ(m.frameGeometry().width(), ToPixels(10500, m.twipsPerPixel()));
    const float tpp = m.twipsPerPixel();
    EXPECT_EQ(m.ListView1->geometry(), ToPixels(m.layout.ListView1, tpp));
    EXPECT_NEAR(m.layout.picHorizontal.width, m.windowWidth() - 40, 0.5);
    // TView2 ends on the status bar.
    EXPECT_NEAR(m.TView2->geometry().bottom() + 1,
                m.StatusBar->geometry().top() - m.centralWidget()->geometry().top(), 1);

    const MainLayout before = m.layout;
    m.showMinimized();
    // Calling the rule directly runs it on the minimized window whether or not the platform sent a
    // resize event.
    m.resizeRule();
    EXPECT_FLOAT_EQ(m.layout.ListView1.width, before.ListView1.width);
    EXPECT_FLOAT_EQ(m.layout.TView2.height, before.TView2.height);
}

TEST_F(MainLayoutWindow, SplitterDraggedWithTheLeftButtonAndClampedOnRelease)
{
    Main& m = start();
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    const float tpp = m.twipsPerPixel();
    // From here on `start` is the bar's left before any drag and hides the fixture's start().
    const float start = m.layout.picVertical.left;

    // The right button does nothing.
    QTest::mousePress(m.picVertical, Qt::RightButton, {}, QPoint(1, 10));
    // The move is built by hand: a Qt move event carries no button of its own, and the button held
    // down goes in the argument after it.
    QMouseEvent rightMove(QEvent::MouseMove, QPointF(30, 10),
                          m.picVertical->mapToGlobal(QPointF(30, 10)), Qt::NoButton,
                          Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(m.picVertical, &rightMove);
    QTest::mouseRelease(m.picVertical, Qt::RightButton, {}, QPoint(30, 10));
    EXPECT_FLOAT_EQ(m.layout.picVertical.left, start);

    // Dragged far to the left: follows the pointer, lands at 1800 on release.
    QTest::mousePress(m.picVertical, Qt::LeftButton, {}, QPoint(1, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(-400, 10),
                     m.picVertical->mapToGlobal(QPointF(-400, 10)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(m.picVertical, &move);
    // The limits do not apply during the drag. At 15 twips a pixel the bar goes 6000 twips to the
    // left, with nothing taken off for the press at x = 1.
    EXPECT_FLOAT_EQ(m.layout.picVertical.left, start - 400 * tpp);
    // The views wait for the release.
    const QRect listBefore = m.ListView1->geometry();
    QTest::mouseRelease(m.picVertical, Qt::LeftButton, {}, QPoint(0, 10));
    EXPECT_FLOAT_EQ(m.layout.picVertical.left, 1800);
    EXPECT_NE(m.ListView1->geometry(), listBefore);
    // The release runs the width rule again, so the list starts 60 twips right of the clamped bar.
    EXPECT_FLOAT_EQ(m.layout.ListView1.left, 1860);

    // Dragged below the bottom: outer height - 2100.
    QTest::mousePress(m.picHorizontal, Qt::LeftButton, {}, QPoint(10, 1));
    QMouseEvent down(QEvent::MouseMove, QPointF(10, 2000),
                     m.picHorizontal->mapToGlobal(QPointF(10, 2000)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(m.picHorizontal, &down);
    QTest::mouseRelease(m.picHorizontal, Qt::LeftButton, {}, QPoint(10, 0));
    EXPECT_FLOAT_EQ(m.layout.picHorizontal.top, m.windowHeight() - 2100);
    // The label below the bar follows it by 60 twips, which shows that the height rule ran after
    // the clamp.
    EXPECT_FLOAT_EQ(m.layout.lblServer.top, m.windowHeight() - 2040);
}

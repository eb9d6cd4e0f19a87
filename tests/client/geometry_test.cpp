// The main window and the server log window keep their outer place and size from one
// start to the next: a window manager's frame, which arrives only after the window is
// shown, must not be added to what was stored. The offscreen platform frames windows
// with 2 pixels all round at show time; the same test runs under Xvfb with openbox
// (decorations) and without a window manager (see this folder's CMakeLists.txt).
#include "client/shell/serverlog.h"
#include "client/shell/startup.h"
#include "platform/singleinstance.h"
#include "tests/client/clientfixture.h"
#include "tests/support/qt/qttestmain.h"

#include <QGuiApplication>
#include <QScreen>

#include <filesystem>
#include <map>

using WindowRoundTrip = ClientTest;

namespace {

struct Stored
{
    const char* section;
    const char* key;
    int twips;
};

// Whole pixels at 96 DPI (15 twips each), inside an 800 x 600 screen.
const Stored Written[] = {
    {"SkerrowFTP", "Left", 1500},  {"SkerrowFTP", "Top", 1200},  {"SkerrowFTP", "Width", 9000},
    {"SkerrowFTP", "Height", 6600}, {"ServerLog", "Left", 6000}, {"ServerLog", "Top", 4500},
    {"ServerLog", "Width", 4500},  {"ServerLog", "Height", 3000},
};

// The offscreen platform frames every window as it is shown; on X the test runs
// under a window manager when SKW_TEST_WM names one.
bool Framed()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen") ||
           !qEnvironmentVariableIsEmpty("SKW_TEST_WM");
}

QRect Outer(int left, int top, int width, int height, float tpp)
{
    return QRect(qRound(left / tpp), qRound(top / tpp), qRound(width / tpp),
                 qRound(height / tpp));
}

} // namespace

TEST_F(WindowRoundTrip, TenStartsLeaveBothWindowsWhereAndAsLargeAsTheyWere)
{
    std::filesystem::copy_file(std::string(SKW_PROGRAM_DIR) + "/libskwinet.so",
                               tree.file("libskwinet.so"));
    std::string ini;
    std::string section;
    for (const Stored& s : Written) {
        if (section != s.section) {
            section = s.section;
            ini += "[" + section + "]\n";
        }
        ini += std::string(s.key) + "= " + std::to_string(s.twips) + "\n";
    }
    writeIni(ini + "Visible=-1\n");

    for (int start = 1; start <= 10; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Started s = StartClient();
        ASSERT_NE(s.main, nullptr);
        Main& m = *s.main;
        ServerLog& log = m.serverLog();
        const float tpp = m.twipsPerPixel();
        const QRect mainOuter = Outer(1500, 1200, 9000, 6600, tpp);
        const QRect logOuter = Outer(6000, 4500, 4500, 3000, tpp);
        // Before its frame comes a window already is as large as its outer size; the
        // frame must not make it larger.
        if (Framed()) {
            EXPECT_EVENTUALLY(m.frameGeometry() != m.geometry());
            EXPECT_EVENTUALLY(log.frameGeometry() != log.geometry());
        }
        EXPECT_EVENTUALLY_EQ(m.frameGeometry(), mainOuter);
        EXPECT_EVENTUALLY_EQ(log.frameGeometry(), logOuter);
        m.close();
        ASSERT_TRUE(m.shutDownDone());
        for (const Stored& w : Written)
            EXPECT_EQ(read(w.section, w.key), std::to_string(w.twips))
                << w.section << " " << w.key;
    }
}

// A window closed maximised comes back maximised, and keeps the place and size it has
// when it is no longer maximised; one closed normal comes back normal.
TEST_F(WindowRoundTrip, AMaximisedWindowComesBackMaximisedOverItsNormalPlace)
{
    if (!Framed())
        GTEST_SKIP() << "no window manager to maximise the window";
    std::filesystem::copy_file(std::string(SKW_PROGRAM_DIR) + "/libskwinet.so",
                               tree.file("libskwinet.so"));
    writeIni("[SkerrowFTP]\nLeft= 1500\nTop= 1200\nWidth= 9000\nHeight= 6600\n"
             "[ServerLog]\nVisible= 0\n");
    for (const bool maximise : {true, false}) {
        SCOPED_TRACE(maximise ? "maximised" : "normal again");
        {
            Started s = StartClient();
            ASSERT_NE(s.main, nullptr);
            Main& m = *s.main;
            // The window's state says what was asked at once; the window manager's
            // answer comes later, and may first report the state it had before. Only a
            // frame as large as the screen's (or back at its normal place) says it was done.
            const QRect normal = Outer(1500, 1200, 9000, 6600, m.twipsPerPixel());
            const auto maximised = [&] {
                return m.isMaximized() && m.frameGeometry().width() > normal.width() &&
                       m.frameGeometry().height() > normal.height();
            };
            const auto restored = [&] { return !m.isMaximized() && m.frameGeometry() == normal; };
            if (maximise) {
                EXPECT_FALSE(m.isMaximized());
                m.showMaximized();
                EXPECT_EVENTUALLY(maximised());
            } else {
                EXPECT_EVENTUALLY(maximised());
                m.showNormal();
                EXPECT_EVENTUALLY(restored());
            }
            // The main window, not the log, has the keyboard.
            EXPECT_EVENTUALLY(QApplication::activeWindow() == &m);
            m.close();
            ASSERT_TRUE(m.shutDownDone());
        }
        EXPECT_EQ(read("SkerrowFTP", "Maximized"), maximise ? "-1" : "0");
        EXPECT_EQ(read("SkerrowFTP", "Left"), "1500");
        EXPECT_EQ(read("SkerrowFTP", "Top"), "1200");
        EXPECT_EQ(read("SkerrowFTP", "Width"), "9000");
        EXPECT_EQ(read("SkerrowFTP", "Height"), "6600");
    }
    Started s = StartClient();
    ASSERT_NE(s.main, nullptr);
    EXPECT_EVENTUALLY(s.main->frameGeometry() == Outer(1500, 1200, 9000, 6600, s.main->twipsPerPixel()));
    EXPECT_FALSE(s.main->isMaximized());
    s.main->close();
}

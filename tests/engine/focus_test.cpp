// The engine's window on a real X screen under a window manager: one that waits for its
// button takes the keyboard focus, Enter presses the button and Esc cancels; one that
// starts at once leaves the focus where it was. The keys are real key presses (XTEST,
// through xdotool) to whatever window has the focus. Run by ctest under run-on-x with
// openbox; elsewhere it is skipped.
#include "tests/engine/serverjob.h"

#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string Xdotool(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(10000))
        return "<xdotool hung>";
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
}

std::string ActiveTitle()
{
    return Xdotool({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
}

void Key(const char* key)
{
    Xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
}

template <class F> bool WaitFor(F&& condition, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

class EngineFocus : public ServerJobTest
{
protected:
    void SetUp() override
    {
        if (!std::getenv("SKW_TEST_WM"))
            GTEST_SKIP() << "needs an X screen with a window manager (run-on-x --wm openbox)";
        ServerJobTest::SetUp();
        m_engine.qpa = QStringLiteral("xcb");
        m_engine.seam = false;
        StartServer();
    }
    void TearDown() override
    {
        for (QProcess* p : {&first, &second})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
    }
    QProcess first, second;
};

} // namespace

TEST_F(EngineFocus, AWaitingWindowTakesTheFocusEnterUploadsAndEscCancels)
{
    Write(Local("a.txt"), "alpha");
    TransferJob job = Job(JobUpload, {"a.txt"});
    job.confirmTransfer = -1;
    ASSERT_TRUE(m_engine.startJob(first, job));
    const std::string title = "Uploading 1 File (Copying)";
    ASSERT_TRUE(WaitFor([&] { return ActiveTitle() == title; })) << ActiveTitle();
    Key("Return");
    ASSERT_TRUE(WaitFor([&] { return ActiveTitle() == title + " - Finished"; })) << ActiveTitle();
    EXPECT_EQ(Read(OnServer("a.txt")), "alpha");
    // Close is the default button then.
    Key("Return");
    EXPECT_TRUE(first.waitForFinished(20000));

    // Esc: nothing moves.
    Write(Local("b.txt"), "bravo");
    job = Job(JobUpload, {"b.txt"});
    job.confirmTransfer = -1;
    ASSERT_TRUE(m_engine.startJob(second, job));
    ASSERT_TRUE(WaitFor([&] { return ActiveTitle() == title; })) << ActiveTitle();
    Key("Escape");
    EXPECT_TRUE(second.waitForFinished(20000));
    EXPECT_FALSE(fs::exists(OnServer("b.txt")));
}

TEST_F(EngineFocus, AJobThatStartsAtOnceLeavesTheFocusWhereItWas)
{
    Write(Local("a.txt"), "alpha");
    TransferJob waiting = Job(JobUpload, {"a.txt"});
    waiting.confirmTransfer = -1;
    ASSERT_TRUE(m_engine.startJob(first, waiting));
    const std::string title = "Uploading 1 File (Copying)";
    ASSERT_TRUE(WaitFor([&] { return ActiveTitle() == title; })) << ActiveTitle();

    // A download of many blocks, to be seen while it runs.
    Write(OnServer("big.bin"), Pattern(8 << 20, 3));
    TransferJob atOnce = Job(JobDownload, {"big.bin"});
    atOnce.confirmTransfer = 0;
    ASSERT_TRUE(m_engine.startJob(second, atOnce));
    std::vector<std::string> seen;
    while (!second.waitForFinished(20))
        seen.push_back(ActiveTitle());
    seen.push_back(ActiveTitle());
    for (const std::string& s : seen)
        EXPECT_EQ(s, title);
    EXPECT_EQ(Read(Local("big.bin")).size(), size_t(8 << 20));
    Key("Escape");
    EXPECT_TRUE(first.waitForFinished(20000));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

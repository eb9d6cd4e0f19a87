// The wait on the engine: its title channel, FindProcessWindow waiting until the first
// title, RunTransferAndWait through refusals, a start that fails and an engine that
// stays open after its job, and the Cancel window over the Disconnect button.
#include "tests/client/transfer_fixture.h"
#include "tests/support/qt/qttestmain.h"

#include "common/jobstring.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <csignal>

namespace {

// A stand-in program that speaks the title channel, written as a shell script.
QStringList Shell(const char* script)
{
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromUtf8(script)};
}

} // namespace

TEST(TitleChannel, FindProcessWindowWaitsForTheFirstTitle)
{
    struct Case
    {
        const char* what;
        const char* script;
        bool found;
        QString title;
    };
    const Case cases[] = {
        {"title after a while", "sleep 0.3; printf 'Uploading 3 Files (Copying)\\n'; exec sleep 5",
         true, QStringLiteral("Uploading 3 Files (Copying)")},
        {"latest of several", "printf 'one\\ntwo\\nDownloading 1 File (Copying)\\n'; exec sleep 5",
         true, QStringLiteral("Downloading 1 File (Copying)")},
        {"ends without a title", "sleep 0.2", false, QString()},
        {"a line never finished is no title", "printf 'Uploading 1 File'; sleep 0.3", false,
         QString()},
    };
    for (const auto& c : cases) {
        const QStringList cmd = Shell(c.script);
        TitledProcess* p = TitledProcess::start(cmd.first(), cmd.mid(1));
        ASSERT_NE(p, nullptr) << c.what;
        const qint64 pid = p->processId();
        ProcessWindow w = FindProcessWindow(pid);
        EXPECT_EQ(!w.isNull(), c.found) << c.what;
        if (c.found) {
            EXPECT_EVENTUALLY_EQ_WITH_TIMEOUT(WindowTitle(w), c.title, 5000);
            w->terminate();
            // An ended process reads as the empty title.
            EXPECT_EQ(WindowTitle(w), QString()) << c.what;
        }
    }
}

TEST(TitleChannel, AnEmptyLineClosesTheWindowAndTitlesAreCutAt255)
{
    const QStringList cmd =
        Shell("printf 'Uploading %0300d\\n' 0; sleep 0.5; printf '\\n'; exec sleep 5");
    TitledProcess* p = TitledProcess::start(cmd.first(), cmd.mid(1));
    ASSERT_NE(p, nullptr);
    ProcessWindow w = FindProcessWindow(p->processId());
    ASSERT_FALSE(w.isNull());
    EXPECT_EQ(WindowTitle(w).size(), 255);
    EXPECT_TRUE(WindowTitle(w).startsWith(QStringLiteral("Uploading 000")));
    EXPECT_EVENTUALLY_EQ_WITH_TIMEOUT(WindowTitle(w), QString(), 5000);
    EXPECT_TRUE(w->running());
    w->terminate();
}

TEST(TitleChannel, AProgramThatCannotStartGivesNoProcess)
{
    EXPECT_EQ(TitledProcess::start(QStringLiteral("/nonexistent/Transfer"), {}), nullptr);
    EXPECT_TRUE(FindProcessWindow(999999999).isNull());
}

TEST_F(TransferTest, AnEngineThatCannotStartReturnsAtOnce)
{
    Main& m = start();
    DisableCounter counter(&m);
    m.transfers().TransferCancelled = true;
    m.transfers().RunTransferAndWait(
        {QStringLiteral("/nonexistent/Transfer"), QStringLiteral("x")});
    EXPECT_EQ(counter.disables, 0);
    EXPECT_FALSE(m.transfers().TransferCancelled);
    EXPECT_TRUE(m.isEnabled());
}

TEST_F(TransferTest, ARefusedJobEndsTheWait)
{
    Main& m = start();
    DisableCounter counter(&m);
    bounded([&] { m.transfers().RunTransferAndWait(Transfers::EngineCommandLine("")); });
    EXPECT_EQ(counter.disables, 1);
    EXPECT_TRUE(m.isEnabled());
    EXPECT_FALSE(m.tmrTransfer->isActive());
    const auto record = engineRecord();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_NE(record[0].find("text=Cannot be run separately"), std::string::npos);
}

// With confirmation on the engine stays open after its job, titled " - Finished";
// that still begins with "Downloading ", so the client goes on waiting until the
// engine has gone.
TEST_F(TransferTest, TheWaitOutlastsAFinishedTitleUntilTheEngineGoes)
{
    site.write("pub/one.txt", "one file");
    startServer();
    Main& m = start();
    TransferJob job;
    job.server = server->hostPort();
    job.userId = "user";
    job.password = "secret";
    job.totalBytes = 8;
    job.direction = JobDownload;
    job.confirmTransfer = -1;
    job.sourceFolder = "/pub";
    job.destFolder = local;
    job.files = {"one.txt"};
    std::string jobString, message;
    ASSERT_EQ(BuildJobString(job, jobString, message), JobError::None) << message;
    answers({"Transfer"}); // the Download button; nobody presses Close

    Transfers& t = m.transfers();
    QStringList titlesSeen;
    int ticksAfterFinished = 0;
    bool stillRunning = false;
    bool disabledMeanwhile = false;
    QObject::connect(m.tmrTransfer, &QTimer::timeout, &m, [&] {
        const QString title = t.engineTitle();
        if (titlesSeen.isEmpty() || titlesSeen.last() != title)
            titlesSeen << title;
        disabledMeanwhile = !m.isEnabled();
        if (!title.endsWith(QStringLiteral(" - Finished")))
            return;
        if (++ticksAfterFinished == 3) {
            stillRunning = t.running();
            // The engine ends without closing its window, as a killed program does.
            ::kill(static_cast<pid_t>(t.enginePid()), SIGTERM);
        }
    });
    bounded([&] { t.RunTransferAndWait(Transfers::EngineCommandLine(jobString)); });

    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(titlesSeen.contains(QStringLiteral("Downloading 1 File (Copying) - Finished")))
        << titlesSeen.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(tree.read("local/one.txt"), "one file");
    EXPECT_FALSE(t.TransferCancelled);
    EXPECT_TRUE(m.isEnabled());
}

TEST_F(TransferTest, TheCancelWindowSitsOverTheDisconnectButton)
{
    Main& m = start();
    m.move(200, 150);
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    bool cancelled = false;
    CancelTransfer w(m, [&] { cancelled = true; });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    const float tpp = m.twipsPerPixel();
    const QPoint button = m.cmdDisconnect->mapToGlobal(QPoint(0, 0));
    const QRect frame = m.frameGeometry();
    // Left: 15 twips right of the button; top: 90 twips above it, counted from the
    // frame's top by the frame and menu height; 60 twips wider than the button.
    const WindowTwips wt = m.windowTwips();
    const int top = ToPixels(frame.y() * tpp + (wt.outerHeight - wt.clientHeight) +
                                 m.cmdDisconnect->y() * tpp - 90,
                             tpp);
    EXPECT_EQ(w.x(), ToPixels(frame.x() * tpp + m.cmdDisconnect->x() * tpp + 15, tpp));
    EXPECT_EQ(w.y(), top);
    EXPECT_EQ(w.width(), ToPixels(m.cmdDisconnect->width() * tpp + 60, tpp));
    EXPECT_EQ(w.height(), ToPixels(345, tpp));
    // Whatever the frame, it covers the button.
    EXPECT_TRUE(w.geometry().contains(QRect(button, m.cmdDisconnect->size()).center()));

    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ((w.windowFlags() & Qt::WindowType_Mask), Qt::Tool);
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_EQ(w.cmdCancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(w.cmdCancel->font().bold());
    EXPECT_EQ(w.cmdCancel->geometry(), ToPixels(TwipsRect{30, 30, 975, 300}, tpp));

    // It stays usable while the main window is disabled for a run.
    m.setEnabled(false);
    EXPECT_TRUE(w.cmdCancel->isEnabled());
    QTest::mouseClick(w.cmdCancel, Qt::LeftButton);
    EXPECT_TRUE(cancelled);
    m.setEnabled(true);
}

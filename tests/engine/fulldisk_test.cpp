// A download into a file system that fills up: the engine's box says so in the system's
// own words, and the target that was there keeps its bytes. The test mounts a small
// tmpfs of its own where it may (as root), and is skipped, saying why, where it may not.
#include "tests/engine/serverjob.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace fs = std::filesystem;

namespace {

class FullDisk : public ServerJobTest
{
protected:
    void SetUp() override
    {
        ServerJobTest::SetUp();
        m_small = m_engine.tree().mkdir("small");
        if (::mount("tmpfs", m_small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=128k") != 0)
            m_why = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
        else
            m_mounted = true;
    }
    void TearDown() override
    {
        if (m_mounted)
            ::umount2(m_small.c_str(), MNT_DETACH);
    }
    std::string m_small;
    std::string m_why;
    bool m_mounted = false;
};

TEST_F(FullDisk, ADownloadThatFillsTheDiskSaysSoInTheSystemsWords)
{
    if (!m_mounted)
        GTEST_SKIP() << m_why;
    StartServer();
    Write(OnServer("big.bin"), Pattern(1 << 20, 1));
    Write(m_small + "/big.bin", "the old content");
    TransferJob job = Job(JobDownload, {"big.bin"});
    job.destFolder = m_small;
    const EngineRun run = m_engine.runJob(job);
    ASSERT_TRUE(run.finished);
    const auto boxes = run.of("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], "Can't Write To File");
    EXPECT_NE(boxes[0]["text"].find(std::strerror(ENOSPC)), std::string::npos)
        << boxes[0]["text"];
    EXPECT_EQ(Read(m_small + "/big.bin"), "the old content");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

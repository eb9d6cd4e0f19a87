// File dates both ways against pyftpdlib: a download keeps the server file's date, an
// upload gives the server file the local file's date by MFMT, and a server without
// MFMT takes the file all the same without a word.
#include "engine/filemover.h"
#include "tests/engine/serverjob.h"

#include <QCoreApplication>

#include <sys/stat.h>
#include <utime.h>

namespace {

int64_t MTime(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

void SetMTime(const std::string& path, int64_t seconds)
{
    struct utimbuf when{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ASSERT_EQ(::utime(path.c_str(), &when), 0) << path;
}

// 2019-06-01 12:34:56 UTC and two days later: far from the time of any test run.
constexpr int64_t Then = 1559392496;
constexpr int64_t Later = Then + 2 * 86400;

class FileDates : public ServerJobTest
{
};

} // namespace

TEST_F(FileDates, ADownloadKeepsTheServerFilesDate)
{
    // Small files are not asked their date before they come; a large one is.
    const size_t big = static_cast<size_t>(FileMover::ResumeWorth) + 4096;
    struct Case
    {
        std::vector<std::string> files;
        std::vector<size_t> sizes;
    };
    const Case cases[] = {{{"a.txt", "b.txt"}, {10, 2000}}, {{"big.bin"}, {big}}};
    StartServer();
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.files.size(); ++i) {
            Write(OnServer(c.files[i]), Pattern(c.sizes[i], static_cast<unsigned>(i)));
            SetMTime(OnServer(c.files[i]), Then + static_cast<int64_t>(i));
        }
        const EngineRun run = m_engine.runJob(Job(JobDownload, c.files));
        ASSERT_TRUE(run.finished) << run.stderrText;
        EXPECT_TRUE(run.of("box").empty());
        for (size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(Read(Local(c.files[i])), Read(OnServer(c.files[i])));
            EXPECT_EQ(MTime(Local(c.files[i])), Then + static_cast<int64_t>(i)) << c.files[i];
        }
    }
}

TEST_F(FileDates, AnUploadSetsTheServerFilesDateWhereTheServerCan)
{
    for (bool mfmt : {true, false}) {
        SCOPED_TRACE(mfmt ? "MFMT" : "no MFMT");
        FtpTestServerOptions options;
        options.noMfmt = !mfmt;
        StartServer(options);
        const std::string name = mfmt ? "up.txt" : "plain.txt";
        Write(Local(name), "uploaded");
        SetMTime(Local(name), Later);
        const int64_t before = static_cast<int64_t>(::time(nullptr));
        const EngineRun run = m_engine.runJob(Job(JobUpload, {name}));
        ASSERT_TRUE(run.finished) << run.stderrText;
        EXPECT_TRUE(run.of("box").empty());
        EXPECT_EQ(Read(OnServer(name)), "uploaded");
        if (mfmt)
            EXPECT_EQ(MTime(OnServer(name)), Later);
        else
            EXPECT_GE(MTime(OnServer(name)), before - 5); // the server's own time
        EXPECT_EQ(MTime(Local(name)), Later);
        m_server.reset();
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

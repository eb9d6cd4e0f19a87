// Uploads against pyftpdlib go to a part beside their name and take the name only once
// they are whole: an upload cut off keeps the server's file, the next run resumes the
// part, and servers that rename nothing (or nothing onto a file) still get the file.
#include "common/sizetext.h"
#include "tests/engine/serverjob.h"

#include <QCoreApplication>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Uploads = ServerJobTest;

TEST_F(Uploads, AnUploadCutOffKeepsTheServersFileAndTheNextRunResumesItsPart)
{
    const std::string content = Pattern((size_t(1) << 20) + 12345, 3);
    Write(Local("big.bin"), content);
    Write(OnServer("big.bin"), "the server's own file");
    FtpTestServerOptions cut;
    cut.dropStorName = "big.bin";
    // The engine logs in again three times and goes on from the part each time: four
    // eighths of the file reach the server before the job gives up with one box.
    cut.dropStorBytes = content.size() / 8;
    StartServer(cut);
    const EngineRun first = m_engine.runJob(Job(JobUpload, {"big.bin"}));
    ASSERT_TRUE(first.finished);
    ASSERT_EQ(first.of("box").size(), 1u);
    EXPECT_EQ(first.of("box")[0]["title"], "Can't Connect To Server");
    EXPECT_TRUE(Read(OnServer("big.bin")) == "the server's own file") << Read(OnServer("big.bin")).size();
    const std::string part = Read(OnServer("big.bin.skwpart"));
    ASSERT_GE(part.size(), content.size() / 2);
    ASSERT_LT(part.size(), content.size());
    EXPECT_TRUE(part == content.substr(0, part.size()));

    // The second run may take only what is missing: a whole file once more would be cut
    // off again.
    m_server.reset();
    cut.dropStorBytes = content.size() - part.size() + 1;
    StartServer(cut);
    // The replace question says that its Yes resumes.
    TransferJob again = Job(JobUpload, {"big.bin"});
    again.confirmOverwrite = -1;
    const EngineRun second = m_engine.runJob(again, {"Yes"});
    ASSERT_TRUE(second.finished);
    EXPECT_TRUE(second.of("box").empty());
    const auto asked = second.of("replace");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["lblResume"], "Yes resumes it from the " +
                                         SizeText(part.size()).substr(0, SizeText(part.size()).find_last_not_of(' ') + 1) +
                                         " already sent.");
    EXPECT_EQ(asked[0]["lblResume.fits"], "1");
    EXPECT_TRUE(Read(OnServer("big.bin")) == content) << Read(OnServer("big.bin")).size();
    EXPECT_FALSE(fs::exists(OnServer("big.bin.skwpart")));
}

TEST_F(Uploads, APartThatIsNotTheStartOfTheFileIsSentAnew)
{
    const std::string content = Pattern(300000, 5);
    Write(Local("f.bin"), content);
    std::string stranger = content.substr(0, 200000);
    stranger[199999] ^= 0x55; // the part's last byte is not the file's
    Write(OnServer("f.bin.skwpart"), stranger);
    StartServer();
    const EngineRun run = m_engine.runJob(Job(JobUpload, {"f.bin"}));
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty());
    EXPECT_TRUE(Read(OnServer("f.bin")) == content) << Read(OnServer("f.bin")).size();
    EXPECT_FALSE(fs::exists(OnServer("f.bin.skwpart")));
}

TEST_F(Uploads, ServersThatRenameNothingOrNothingOntoAFileStillGetTheFiles)
{
    using Renames = FtpTestServerOptions::Renames;
    struct Case
    {
        const char* what;
        Renames renames;
    };
    for (const Case& c : {Case{"all renames", Renames::All}, Case{"none", Renames::None},
                          Case{"none onto a file", Renames::NotOverAFile}}) {
        SCOPED_TRACE(c.what);
        const std::string a = Pattern(5000, 1), b = Pattern(7000, 2);
        Write(Local("a.txt"), a);
        Write(Local("b.txt"), b);
        Write(OnServer("a.txt"), "old a");
        fs::remove(OnServer("b.txt"));
        FtpTestServerOptions options;
        options.renames = c.renames;
        m_server.reset();
        StartServer(options);
        const EngineRun run = m_engine.runJob(Job(JobUpload, {"a.txt", "b.txt"}));
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.of("box").empty());
        EXPECT_TRUE(Read(OnServer("a.txt")) == a) << Read(OnServer("a.txt")).size();
        EXPECT_TRUE(Read(OnServer("b.txt")) == b) << Read(OnServer("b.txt")).size();
        EXPECT_FALSE(fs::exists(OnServer("a.txt.skwpart")));
        EXPECT_FALSE(fs::exists(OnServer("b.txt.skwpart")));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The engine names the files it put in place whole, and only those, in the file the
// client gives it (SKW_ARRIVED_FILE); it never makes that file nor writes through a link.
#include "common/jobstring.h"
#include "tests/engine/serverjob.h"

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

class Arrivals : public ServerJobTest
{
protected:
    void TearDown() override { unsetenv(JobArrivalsVariable); }
    // Runs the job with the record at path and returns what the record holds.
    std::string RunRecorded(const TransferJob& job, const std::string& path)
    {
        setenv(JobArrivalsVariable, path.c_str(), 1);
        const EngineRun run = m_engine.runJob(job);
        EXPECT_TRUE(run.finished);
        return Read(path);
    }
    // The records, each ended by a NUL, in order of their bytes (the job's connections
    // may finish in any order); a last record without its NUL shows as "<cut>".
    static std::set<std::string> Records(const std::string& bytes)
    {
        std::set<std::string> out;
        size_t start = 0;
        for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            out.insert(bytes.substr(start, end - start));
        if (start < bytes.size())
            out.insert("<cut>");
        return out;
    }
};

TEST_F(Arrivals, OnlyTheFilesPutInPlaceWholeAreNamed)
{
    Write(OnServer("a.bin"), Pattern(300000, 1));
    Write(OnServer("b.txt"), "b");
    Write(Local("up.txt"), "up");
    StartServer();
    const std::string record = m_engine.tree().write("record", "");
    // The file that is not there is reported in a box and never named.
    EXPECT_EQ(Records(RunRecorded(Job(JobDownload, {"a.bin", "missing", "b.txt"}), record)),
              (std::set<std::string>{"/a.bin", "/b.txt"}));
    Write(record, "");
    EXPECT_EQ(Records(RunRecorded(Job(JobUpload, {"gone.txt", "up.txt"}), record)),
              (std::set<std::string>{Local("up.txt")}));
    EXPECT_EQ(Read(OnServer("up.txt")), "up");
}

TEST_F(Arrivals, TheEngineNeitherMakesTheRecordNorFollowsALinkToIt)
{
    Write(OnServer("a.txt"), "a");
    StartServer();
    const std::string missing = m_engine.tree().file("no-record");
    RunRecorded(Job(JobDownload, {"a.txt"}), missing);
    EXPECT_FALSE(fs::exists(missing));
    const std::string outside = m_engine.tree().write("outside.txt", "keep");
    const std::string link = m_engine.tree().file("link");
    fs::create_symlink(outside, link);
    fs::remove(Local("a.txt"));
    RunRecorded(Job(JobDownload, {"a.txt"}), link);
    EXPECT_EQ(Read(outside), "keep");
    EXPECT_EQ(Read(Local("a.txt")), "a");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

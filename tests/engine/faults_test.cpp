// The engine against the scripted fake server: the exact commands it sends, and what
// it does when the server refuses or drops.
#include "common/ini.h"
#include "engine/localfile.h"
#include "tests/engine/engineprocess.h"
#include "tests/support/fakeftp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using Verbs = std::vector<std::string>;

std::vector<FakeFtpStep> With(std::vector<FakeFtpStep> steps)
{
    auto script = FakeFtpServer::login();
    script.insert(script.end(), steps.begin(), steps.end());
    return script;
}

std::vector<FakeFtpStep> With(std::vector<FakeFtpStep> steps, const std::string& features);

class EngineFaults : public testing::Test
{
protected:
    TransferJob Job(const FakeFtpServer& fake, int direction, const std::string& name)
    {
        // The client's site for the fake, which speaks no TLS: the commands of the
        // log-in are those of a plain session.
        const std::string ini = m_engine.settingsFile();
        IniWrite(ini, "Site List", "Names", " 1");
        IniWrite(ini, "Item 0", "URL", fake.hostPort());
        IniWrite(ini, "Item 0", "UserID", "user");
        IniWrite(ini, "Item 0", "Security", "No TLS");
        TransferJob job;
        job.server = fake.hostPort();
        job.userId = "user";
        job.password = "secret";
        job.direction = direction;
        job.sourceFolder = direction == JobUpload ? m_local : "/pub";
        job.destFolder = direction == JobUpload ? "/pub" : m_local;
        job.files = {name};
        return job;
    }
    static Verbs Head(const Verbs& all, size_t n)
    {
        return Verbs(all.begin(), all.begin() + static_cast<long>(std::min(n, all.size())));
    }

    EngineFolder m_engine;
    std::string m_local = m_engine.tree().mkdir("local");
};

TEST_F(EngineFaults, UploadSendsOneStorToItsPartAndRenamesItOntoTheName)
{
    std::string content(1034, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    m_engine.tree().write("local/Block.bin", content);
    FakeFtpServer fake(With({
        {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
        {.command = "STOR",
         .reply = "150 Ok to send data.\r\n",
         .data = FakeData::Receive,
         .finalReply = "226 Transfer complete.\r\n"},
        {.command = "SIZE", .reply = "213 1034\r\n"},
        {.command = "RNFR", .reply = "350 Ready for destination name.\r\n"},
        {.command = "RNTO", .reply = "250 Renaming ok.\r\n"},
    }));
    TransferJob job = Job(fake, JobUpload, "Block.bin");
    job.lowerCase = -1;
    const EngineRun run = m_engine.runJob(job);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty());
    ASSERT_TRUE(fake.waitForCommands(10));
    EXPECT_EQ(Head(fake.verbs(), 10), (Verbs{"USER", "PASS", "SYST", "FEAT", "TYPE", "EPRT", "STOR",
                                             "SIZE", "RNFR", "RNTO"}));
    EXPECT_EQ(fake.transcript()[6], "STOR /pub/block.bin.skwpart");
    EXPECT_EQ(fake.transcript()[7], "SIZE /pub/block.bin.skwpart");
    EXPECT_EQ(fake.transcript()[8], "RNFR /pub/block.bin.skwpart");
    EXPECT_EQ(fake.transcript()[9], "RNTO /pub/block.bin");
    EXPECT_EQ(fake.received(), content);
}

// A server that renames nothing onto a file: the old file goes only once the new one is
// whole beside it, then the part takes its name.
TEST_F(EngineFaults, WhereNoRenameGoesOntoAFileTheOldOneIsDeletedJustBefore)
{
    m_engine.tree().write("local/r.txt", "rrrr");
    FakeFtpServer fake(With({
        {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
        {.command = "STOR",
         .reply = "150 Ok to send data.\r\n",
         .data = FakeData::Receive,
         .finalReply = "226 Transfer complete.\r\n"},
        {.command = "SIZE", .reply = "213 4\r\n"},
        {.command = "RNFR", .reply = "350 Ready for destination name.\r\n"},
        {.command = "RNTO", .reply = "550 File exists.\r\n"},
        {.command = "SIZE", .reply = "213 9\r\n"},
        {.command = "DELE", .reply = "250 Deleted.\r\n"},
        {.command = "RNFR", .reply = "350 Ready for destination name.\r\n"},
        {.command = "RNTO", .reply = "250 Renaming ok.\r\n"},
    }));
    const EngineRun run = m_engine.runJob(Job(fake, JobUpload, "r.txt"));
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty());
    ASSERT_TRUE(fake.waitForCommands(14));
    const Verbs verbs = fake.verbs();
    EXPECT_EQ(Verbs(verbs.begin() + 5, verbs.begin() + 14),
              (Verbs{"EPRT", "STOR", "SIZE", "RNFR", "RNTO", "SIZE", "DELE", "RNFR", "RNTO"}));
    EXPECT_EQ(fake.transcript()[11], "DELE /pub/r.txt");
    EXPECT_EQ(fake.received(), "rrrr");
}

TEST_F(EngineFaults, RefusedStorShowsCantOpenFileWithTheReply)
{
    m_engine.tree().write("local/x.txt", "x");
    FakeFtpServer fake(With({
        {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
        {.command = "STOR", .reply = "553 Could not create file.\r\n"},
        // The part's name refused: the file's own name is tried once.
        {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
        {.command = "STOR", .reply = "553 Could not create file.\r\n"},
    }));
    const EngineRun run = m_engine.runJob(Job(fake, JobUpload, "x.txt"));
    ASSERT_TRUE(run.finished);
    const auto boxes = run.of("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], "Can't Open File");
    EXPECT_EQ(boxes[0]["text"], "x.txt\r\rThe server refused the request.\n\nThe server's last "
                                "reply:\n553 Could not create file.");
}

// 2020-01-02 03:04:05 UTC, the server file's date in these scripts.
constexpr const char* Mdtm = "213 20200102030405\r\n";
constexpr int64_t MdtmSeconds = 1577934245;
constexpr const char* Features = "211-Features:\r\n SIZE\r\n MDTM\r\n REST STREAM\r\n211 End\r\n";

int64_t ModifiedSeconds(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

TEST_F(EngineFaults, ADownloadCutShortKeepsTheOldFileAndTheNextRunResumes)
{
    // Cut in the second block: the first has reached the partial file.
    const size_t B = static_cast<size_t>(TransferBlockSize);
    const size_t cutAt = B + B / 2;
    std::string payload(3 * B + 100000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 13 + i / 256);
    const std::string announced = std::to_string(payload.size());
    m_engine.tree().write("local/cut.bin", "the old content");
    const std::string part = m_local + "/cut.bin.part";
    {
        // The connection goes down with the data; the new log-in is refused, which ends
        // the job at once with one box naming the file.
        FakeFtpServer fake(FakeFtpSessions({
            With({
                {.command = "MDTM", .reply = Mdtm},
                {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
                {.command = "RETR",
                 .reply = "150 Opening data connection for cut.bin (" + announced +
                          " bytes).\r\n",
                 .data = FakeData::Send,
                 .payload = payload,
                 .dropAfterBytes = cutAt},
            }),
            {{.command = "USER", .reply = "331 Password required.\r\n"},
             {.command = "PASS", .reply = "530 Login incorrect.\r\n"}},
        }));
        // A file worth resuming (the job's total as the client's listing gives it): its
        // date is taken before the data, since a dropped connection cannot be asked after.
        TransferJob job = Job(fake, JobDownload, "cut.bin");
        job.totalBytes = static_cast<int64_t>(payload.size());
        const EngineRun run = m_engine.runJob(job);
        ASSERT_TRUE(run.finished);
        const auto boxes = run.of("box");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]["title"], "Can't Connect To Server");
        EXPECT_EQ(boxes[0]["text"],
                  fake.hostPort() +
                      "\r\r1 file was not transferred: cut.bin.\r\rThe server refused the user "
                      "name or password (after the connection was lost, 1 attempt to connect "
                      "again).\n\nThe server's last reply:\n530 Login incorrect.");
        EXPECT_EQ(fake.transcript().at(5), "MDTM /pub/cut.bin");
        EXPECT_EQ(fake.sessions(), 2);
        EXPECT_EQ(m_engine.handBack(), "Connection Lost");
    }
    EXPECT_EQ(m_engine.tree().read("local/cut.bin"), "the old content");
    const auto half = fs::file_size(part);
    ASSERT_GT(half, 0u);
    ASSERT_LE(half, cutAt);
    EXPECT_EQ(m_engine.tree().read("local/cut.bin.part"), payload.substr(0, half));
    EXPECT_EQ(ModifiedSeconds(part), MdtmSeconds);
    // The room taken on the disk for the announced size went back with the failure.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(part.c_str(), &st), 0);
    EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512, (half + 4095) / 4096 * 4096 + 4096);

    // The next run asks for the rest only, and the whole file replaces the old one.
    FakeFtpServer fake(With(
        {
            {.command = "MDTM", .reply = Mdtm},
            {.command = "SIZE", .reply = "213 " + announced + "\r\n"},
            {.command = "SIZE", .reply = "213 " + announced + "\r\n"},
            {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
            {.command = "REST", .reply = "350 Restarting.\r\n"},
            {.command = "RETR",
             .reply = "150 Opening data connection.\r\n",
             .data = FakeData::Send,
             .payload = payload.substr(half),
             .finalReply = "226 Transfer complete.\r\n"},
        },
        Features));
    const EngineRun run = m_engine.runJob(Job(fake, JobDownload, "cut.bin"));
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
    const Verbs verbs = fake.verbs();
    EXPECT_EQ(Verbs(verbs.begin() + 5, verbs.begin() + 11),
              (Verbs{"MDTM", "SIZE", "SIZE", "EPRT", "REST", "RETR"}));
    EXPECT_EQ(fake.transcript().at(9), "REST " + std::to_string(half));
    EXPECT_EQ(m_engine.tree().read("local/cut.bin"), payload);
    EXPECT_FALSE(fs::exists(part));
}

std::vector<FakeFtpStep> With(std::vector<FakeFtpStep> steps, const std::string& features)
{
    auto script = FakeFtpServer::login(features);
    script.insert(script.end(), steps.begin(), steps.end());
    return script;
}

// A one-file download opens its server file while the window comes up only when no
// question comes first: here the replace question (its server lookup refused) and its
// "No" are all the server hears of the file.
TEST_F(EngineFaults, AReplaceQuestionComesBeforeTheServerFileIsOpened)
{
    m_engine.tree().write("local/asked.txt", "mine");
    FakeFtpServer fake(With({{.command = "CWD", .reply = "550 No such folder.\r\n"}}));
    TransferJob job = Job(fake, JobDownload, "asked.txt");
    job.confirmOverwrite = -1;
    const EngineRun run = m_engine.runJob(job, {"No"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.of("replace").size(), 1u);
    const Verbs verbs = fake.verbs();
    EXPECT_EQ(Verbs(verbs.begin() + 5, verbs.end()), (Verbs{"CWD", "QUIT"}));
    EXPECT_EQ(m_engine.tree().read("local/asked.txt"), "mine");
}

TEST_F(EngineFaults, APartOfAnotherServerDateStartsFromByteZero)
{
    const std::string payload(3000, 'n');
    m_engine.tree().write("local/f.bin.part", std::string(1000, 'o'));
    FakeFtpServer fake(With(
        {
            {.command = "MDTM", .reply = Mdtm}, // the part has today's date
            {.command = "SIZE", .reply = "213 3000\r\n"},
            {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
            {.command = "RETR",
             .reply = "150 Opening data connection.\r\n",
             .data = FakeData::Send,
             .payload = payload,
             .finalReply = "226 Transfer complete.\r\n"},
            // The opening reply gave no size: asked once the data have ended.
            {.command = "SIZE", .reply = "213 3000\r\n"},
        },
        Features));
    const EngineRun run = m_engine.runJob(Job(fake, JobDownload, "f.bin"));
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty());
    for (const auto& verb : fake.verbs())
        EXPECT_NE(verb, "REST");
    EXPECT_EQ(m_engine.tree().read("local/f.bin"), payload);
    EXPECT_FALSE(fs::exists(m_local + "/f.bin.part"));
}

// A Cancel after the last byte and before the rename leaves a part of the full size with
// the server file's date: the next run puts it in the target's place and transfers
// nothing again. A part of the full size but another date is fetched again from byte 0.
TEST_F(EngineFaults, AWholePartOfTheServersDateTakesTheTargetsPlaceWithoutATransfer)
{
    const std::string payload(3000, 'w');
    const std::string part = m_local + "/w.bin.part";
    m_engine.tree().write("local/w.bin.part", payload);
    const struct timespec times[2] = {{MdtmSeconds, 0}, {MdtmSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, part.c_str(), times, 0), 0);
    {
        FakeFtpServer fake(With({{.command = "MDTM", .reply = Mdtm},
                                 {.command = "SIZE", .reply = "213 3000\r\n"}},
                                Features));
        const EngineRun run = m_engine.runJob(Job(fake, JobDownload, "w.bin"));
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
        for (const auto& verb : fake.verbs())
            EXPECT_TRUE(verb != "RETR" && verb != "REST") << verb;
        EXPECT_EQ(m_engine.tree().read("local/w.bin"), payload);
        EXPECT_FALSE(fs::exists(part));
    }

    m_engine.tree().write("local/w.bin.part", std::string(3000, 'o')); // today's date
    FakeFtpServer fake(With(
        {
            {.command = "MDTM", .reply = Mdtm},
            {.command = "SIZE", .reply = "213 3000\r\n"},
            {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
            {.command = "RETR",
             .reply = "150 Opening data connection (3000 bytes).\r\n",
             .data = FakeData::Send,
             .payload = std::string(3000, 'n'),
             .finalReply = "226 Transfer complete.\r\n"},
        },
        Features));
    const EngineRun run = m_engine.runJob(Job(fake, JobDownload, "w.bin"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(m_engine.tree().read("local/w.bin"), std::string(3000, 'n'));
}

TEST_F(EngineFaults, TooFewBytesBeforeA226AreReportedAndNothingIsRenamed)
{
    struct Case
    {
        const char* name;
        std::string features;
        std::string opening; // the 150 reply
    };
    const Case cases[] = {
        {"by150.bin", "", "150 Opening data connection for by150.bin (100 bytes).\r\n"},
        {"bysize.bin", Features, "150 Opening data connection.\r\n"},
    };
    for (const auto& c : cases) {
        m_engine.tree().write(std::string("local/") + c.name, "kept");
        // Nothing before the data connection: a small file is asked neither its date nor,
        // where the opening reply counts it, its size.
        std::vector<FakeFtpStep> steps = {{.command = "EPRT", .reply = "200 EPRT ok.\r\n"}};
        steps.push_back({.command = "RETR",
                         .reply = c.opening,
                         .data = FakeData::Send,
                         .payload = std::string(44, 's'),
                         .finalReply = "226 Transfer complete.\r\n"});
        if (!c.features.empty())
            steps.push_back({.command = "SIZE", .reply = "213 100\r\n"});
        // The part left behind gets the server file's date, so that a later run resumes it;
        // the connection is asked whether it is still there.
        steps.push_back({.command = "MDTM", .reply = Mdtm});
        steps.push_back({.command = "NOOP", .reply = "200 NOOP ok.\r\n"});
        FakeFtpServer fake(With(steps, c.features));
        const EngineRun run = m_engine.runJob(Job(fake, JobDownload, c.name));
        ASSERT_TRUE(run.finished) << c.name;
        const auto boxes = run.of("box");
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0]["title"], "Can't Read File");
        EXPECT_EQ(boxes[0]["text"], std::string(c.name) +
                                        "\r\rOnly 44 of the 100 bytes the server announced "
                                        "arrived.\n\nThe server's last reply:\n" +
                                        c.opening.substr(0, c.opening.size() - 2) +
                                        "\n226 Transfer complete.")
            << c.name;
        EXPECT_EQ(m_engine.tree().read(std::string("local/") + c.name), "kept") << c.name;
        // What did arrive waits in the partial file, under its own name only.
        const std::string part = std::string("local/") + c.name + ".part";
        EXPECT_EQ(m_engine.tree().read(part), std::string(44, 's')) << c.name;
        EXPECT_EQ(ModifiedSeconds(m_engine.tree().file(part)), MdtmSeconds) << c.name;
        const Verbs verbs = fake.verbs();
        EXPECT_EQ(Verbs(verbs.begin() + 5, verbs.end()),
                  c.features.empty() ? (Verbs{"EPRT", "RETR", "MDTM", "NOOP", "QUIT"})
                                     : (Verbs{"EPRT", "RETR", "SIZE", "MDTM", "NOOP", "QUIT"}))
            << c.name;
    }
}

// A job of small files costs per file the data connection's command and the transfer,
// and only what the checks need besides: SIZE where the opening reply counts no bytes
// and after an upload; MDTM only for a file worth resuming.
TEST_F(EngineFaults, EachFileCostsItsDataCommandAndTransferAndOnlyWhatItsChecksNeed)
{
    const std::string small(3000, 'd');
    const auto counted = [&](const std::string& name, const std::string& payload) {
        return FakeFtpStep{.command = "RETR",
                           .reply = "150 Opening data connection for " + name + " (" +
                                    std::to_string(payload.size()) + " bytes).\r\n",
                           .data = FakeData::Send,
                           .payload = payload,
                           .finalReply = "226 Transfer complete.\r\n"};
    };
    const FakeFtpStep eprt{.command = "EPRT", .reply = "200 EPRT ok.\r\n"};
    const FakeFtpStep uncounted{.command = "RETR",
                                .reply = "150 Opening data connection.\r\n",
                                .data = FakeData::Send,
                                .payload = small,
                                .finalReply = "226 Transfer complete.\r\n"};
    const FakeFtpStep stor{.command = "STOR",
                           .reply = "150 Ok to send data.\r\n",
                           .data = FakeData::Receive,
                           .finalReply = "226 Transfer complete.\r\n"};
    const FakeFtpStep size{.command = "SIZE", .reply = "213 3000\r\n"};
    const FakeFtpStep rnfr{.command = "RNFR", .reply = "350 Ready for destination name.\r\n"};
    const FakeFtpStep rnto{.command = "RNTO", .reply = "250 Renaming ok.\r\n"};
    struct Case
    {
        const char* what;
        int direction;
        int64_t total;
        std::vector<std::string> names;
        std::vector<FakeFtpStep> steps;
        Verbs perJob; // after the log-in, before QUIT
        size_t fileSize = 3000; // of each local file
    };
    const std::string big(200000, 'b');
    // A small download is asked its date once it is whole, and an upload given its
    // date (MFMT); a server that has neither command is asked once a job.
    const FakeFtpStep mdtm{.command = "MDTM", .reply = Mdtm};
    const FakeFtpStep mfmt{.command = "MFMT", .reply = "213 Modify=20200102030405; a\r\n"};
    const FakeFtpStep refusedMdtm{.command = "MDTM", .reply = "500 Unknown command.\r\n"};
    const FakeFtpStep refusedMfmt{.command = "MFMT", .reply = "500 Unknown command.\r\n"};
    const FakeFtpStep refusedUtime{.command = "SITE", .reply = "500 Unknown SITE command.\r\n"};
    const Case cases[] = {
        {"downloads counted in the opening reply", JobDownload, 9000, {"a", "b", "c"},
         {eprt, counted("a", small), mdtm, eprt, counted("b", small), mdtm, eprt,
          counted("c", small), mdtm},
         {"EPRT", "RETR", "MDTM", "EPRT", "RETR", "MDTM", "EPRT", "RETR", "MDTM"}},
        {"downloads without a count", JobDownload, 6000, {"a", "b"},
         {eprt, uncounted, size, mdtm, eprt, uncounted, size, mdtm},
         {"EPRT", "RETR", "SIZE", "MDTM", "EPRT", "RETR", "SIZE", "MDTM"}},
        {"downloads from a server without MDTM", JobDownload, 6000, {"a", "b"},
         {eprt, counted("a", small), refusedMdtm, eprt, counted("b", small)},
         {"EPRT", "RETR", "MDTM", "EPRT", "RETR"}},
        {"uploads", JobUpload, 6000, {"a", "b"},
         {eprt, stor, size, rnfr, rnto, mfmt, eprt, stor, size, rnfr, rnto, mfmt},
         {"EPRT", "STOR", "SIZE", "RNFR", "RNTO", "MFMT", "EPRT", "STOR", "SIZE", "RNFR", "RNTO",
          "MFMT"}},
        {"uploads to a server that sets no dates", JobUpload, 6000, {"a", "b"},
         {eprt, stor, size, rnfr, rnto, refusedMfmt, refusedUtime, eprt, stor, size, rnfr, rnto},
         {"EPRT", "STOR", "SIZE", "RNFR", "RNTO", "MFMT", "SITE", "EPRT", "STOR", "SIZE", "RNFR",
          "RNTO"}},
        {"files worth resuming", JobDownload, 400000, {"a", "b"},
         {{.command = "MDTM", .reply = Mdtm}, eprt, counted("a", big),
          {.command = "MDTM", .reply = Mdtm}, eprt, counted("b", big)},
         {"MDTM", "EPRT", "RETR", "MDTM", "EPRT", "RETR"}},
        // SIZE's 550 says there is no part to resume; a listing of the folder would only
        // cost its round trips.
        {"an upload worth resuming with no part on the server", JobUpload, 200000, {"a"},
         {{.command = "SIZE", .reply = "550 a.skwpart: No such file or directory.\r\n"}, eprt, stor,
          {.command = "SIZE", .reply = "213 200000\r\n"}, rnfr, rnto, mfmt},
         {"SIZE", "EPRT", "STOR", "SIZE", "RNFR", "RNTO", "MFMT"},
         200000},
    };
    for (const Case& c : cases) {
        const std::vector<std::string>& names = c.names;
        for (const auto& n : names)
            m_engine.tree().write("local/" + n, std::string(c.fileSize, 'd'));
        FakeFtpServer fake(With(c.steps, Features));
        TransferJob job = Job(fake, c.direction, names.front());
        job.files = names;
        job.totalBytes = c.total;
        const EngineRun run = m_engine.runJob(job);
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_TRUE(run.of("box").empty()) << c.what << ": " << run.of("box").at(0)["text"];
        const Verbs verbs = fake.verbs();
        ASSERT_GE(verbs.size(), 6u) << c.what;
        EXPECT_EQ(Verbs(verbs.begin() + 5, verbs.end() - 1), c.perJob) << c.what;
        if (c.direction == JobDownload) {
            for (const auto& n : names)
                EXPECT_FALSE(fs::exists(m_local + "/" + n + ".part")) << c.what << " " << n;
        }
        for (const auto& n : names)
            fs::remove(m_local + "/" + n);
    }
}

// A download the server breaks off over a connection that still answers: the part left
// behind is given the server file's date then, so the next run can resume it.
TEST_F(EngineFaults, APartLeftBehindIsGivenTheServerDateAfterTheFailure)
{
    FakeFtpServer fake(With(
        {
            {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
            {.command = "RETR",
             .reply = "150 Opening data connection for f.bin (9000 bytes).\r\n",
             .data = FakeData::Send,
             .payload = std::string(5000, 'f'),
             .finalReply = "426 Connection closed; transfer aborted.\r\n"},
            {.command = "MDTM", .reply = Mdtm},
        },
        Features));
    TransferJob job = Job(fake, JobDownload, "f.bin");
    job.totalBytes = 9000;
    const EngineRun run = m_engine.runJob(job);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.of("box").size(), 1u);
    EXPECT_EQ(run.of("box")[0]["title"], "Can't Read File");
    const std::string part = m_local + "/f.bin.part";
    ASSERT_TRUE(fs::exists(part));
    EXPECT_GT(fs::file_size(part), 0u);
    EXPECT_EQ(ModifiedSeconds(part), MdtmSeconds);
    EXPECT_FALSE(fs::exists(m_local + "/f.bin"));
}

TEST_F(EngineFaults, AnUploadTheServerDidNotKeepIsReported)
{
    m_engine.tree().write("local/up.txt", std::string(5000, 'u'));
    struct Case
    {
        FakeFtpStep afterStor;
        const char* cause;
    };
    const Case cases[] = {
        // The final reply refuses the file.
        // The connection is asked whether it is still there, and is.
        {{.command = "NOOP", .reply = "200 NOOP ok.\r\n"},
         "The server did not keep the whole file.\n\nThe server's last "
         "reply:\n451 Local error in processing."},
        // 226, but SIZE says the server holds less.
        {{.command = "SIZE", .reply = "213 4000\r\n"},
         "The server holds 4000 of the 5000 bytes sent.\n\nThe server's last reply:\n213 4000"},
    };
    for (const auto& c : cases) {
        const bool refused = c.afterStor.command == "NOOP";
        FakeFtpServer fake(With({
            {.command = "EPRT", .reply = "200 EPRT ok.\r\n"},
            {.command = "STOR",
             .reply = "150 Ok to send data.\r\n",
             .data = FakeData::Receive,
             .finalReply = refused ? "451 Local error in processing.\r\n"
                                   : "226 Transfer complete.\r\n"},
            c.afterStor,
        }));
        const EngineRun run = m_engine.runJob(Job(fake, JobUpload, "up.txt"));
        ASSERT_TRUE(run.finished);
        const auto boxes = run.of("box");
        ASSERT_EQ(boxes.size(), 1u) << c.cause;
        EXPECT_EQ(boxes[0]["title"], "Can't Write To File");
        EXPECT_EQ(boxes[0]["text"], std::string("up.txt\r\r") + c.cause);
    }
}

} // namespace

// A job that starts at once logs in while its window comes up; a server that stalls in
// the log-in keeps the window live, and its Esc ends the job at once as in any other
// wait, without a failure message.
TEST_F(EngineFaults, EscDuringAStalledLogInEndsTheJob)
{
    FakeFtpServer fake({{.command = "USER", .reply = "331 Password.\r\n", .silence = true}});
    TransferJob job = Job(fake, JobDownload, "never.bin");
    const EngineRun run = m_engine.runJob(job, {"Waiting:Esc"}, 20000);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty()) << run.of("box").at(0)["text"];
    EXPECT_FALSE(run.of("shown").empty());
    EXPECT_EQ(run.titles.back(), "");
    EXPECT_FALSE(fs::exists(m_local + "/never.bin.part"));
    const auto verbs = fake.verbs();
    ASSERT_FALSE(verbs.empty());
    EXPECT_EQ(verbs.back(), "PASS");
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A server that stops answering in the middle of a job: the engine's Esc (the Cancel
// button's key) ends the job at once, long before the library's own time-out of a
// minute, with no failure message and no file left behind.
TEST_F(EngineFaults, EscDuringAStalledReplyEndsTheJob)
{
    FakeFtpServer fake(With({{.command = "EPRT", .silence = true}}));
    TransferJob job = Job(fake, JobDownload, "stalled.bin");
    const EngineRun run = m_engine.runJob(job, {"Waiting:Esc"}, 20000);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.of("box").empty());
    EXPECT_FALSE(fs::exists(m_local + "/stalled.bin"));
    EXPECT_EQ(run.titles.back(), "");
    ASSERT_FALSE(fake.verbs().empty());
    EXPECT_EQ(fake.verbs().back(), "EPRT");
}

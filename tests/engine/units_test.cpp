// The engine's parts that need no server: the block rules, the local file layer, the
// texts of the progress labels and the replace dialog, the icon table.
#include "engine/confirmreplace.h"
#include "engine/elidedlabel.h"
#include "engine/filequeue.h"
#include "engine/localfile.h"
#include "engine/udfiles.h"
#include "platform/icontable.h"
#include "tests/support/temptree.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::vector<int64_t> UploadPlan(int64_t size)
{
    std::vector<int64_t> blocks;
    int64_t blockSize = UploadBlockSize(size);
    int64_t left = size;
    while (left > 0) {
        blockSize = NextUploadBlock(left, blockSize);
        blocks.push_back(blockSize);
        left -= blockSize;
    }
    return blocks;
}

TEST(UploadBlocks, SizesFollowTheBlockRules)
{
    using V = std::vector<int64_t>;
    const int64_t B = TransferBlockSize;
    EXPECT_GE(B, 256 << 10);
    EXPECT_EQ(UploadPlan(0), V{});
    EXPECT_EQ(UploadPlan(74), V{74});
    EXPECT_EQ(UploadPlan(B + 10), (V{B + 1, 9})); // remainder 10 on division by 64
    EXPECT_EQ(UploadPlan(2 * B), (V{B, B}));
    EXPECT_EQ(UploadPlan(B + 1), (V{B, 1}));
    EXPECT_EQ(UploadPlan(10), V{10});
    EXPECT_EQ(UploadPlan(1034), V{1034}); // remainder 10, yet less than one block
    const int64_t big = (int64_t(1) << 31) + 10; // 64-bit: no wrap past 2 GiB
    const V plan = UploadPlan(big);
    EXPECT_EQ(plan.front(), B + 1);
    int64_t sum = 0;
    for (int64_t b : plan)
        sum += b;
    EXPECT_EQ(sum, big);
}

// Blocks grow on a fast link, never past the largest, and fall back to the file's first
// block once one is slow to fill, so that a slowed link still shows progress.
TEST(TransferBlocks, GrowWhileFastAndFallBackWhenSlow)
{
    const int64_t B = TransferBlockSize;
    const int64_t L = LargestBlock;
    struct Case
    {
        int64_t block, micros, first, next;
    } cases[] = {
        {B, 0, B, 2 * B},         {B, 4999, B, 2 * B},      {2 * B, 1000, B, 4 * B},
        {L / 2, 100, B, L},       {L, 100, B, L},           {B, 5000, B, B},
        {L, 40000, B, L},         {L, 40001, B, B},         {2 * B, 900000, B, B},
        {B + 1, 0, B + 1, 2 * B + 2}, {L, 900000, B + 1, B + 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextBlock(c.block, c.micros, c.first), c.next)
            << "block " << c.block << " filled in " << c.micros << " us";
    // From the first block to the largest in whole doublings.
    int64_t block = B;
    int steps = 0;
    while (block < L && steps < 64) {
        block = NextBlock(block, 0, B);
        ++steps;
    }
    EXPECT_EQ(block, L);

    // An upload's plan with blocks that grow, and fall back: the last part is what is
    // left, and the parts add up to the file.
    using V = std::vector<int64_t>;
    const auto plan = [](int64_t size, std::vector<int64_t> micros) {
        V blocks;
        const int64_t first = UploadBlockSize(size);
        int64_t blockSize = first;
        int64_t left = size;
        for (size_t i = 0; left > 0; ++i) {
            if (i > 0)
                blockSize = NextBlock(blockSize, i - 1 < micros.size() ? micros[i - 1] : 0, first);
            blockSize = NextUploadBlock(left, blockSize);
            blocks.push_back(blockSize);
            left -= blockSize;
        }
        return blocks;
    };
    EXPECT_EQ(plan(7 * B + 1, {}), (V{B, 2 * B, 4 * B, 1}));
    EXPECT_EQ(plan(7 * B, {}), (V{B, 2 * B, 4 * B}));
    EXPECT_EQ(plan(3 * B + 10, {}), (V{B + 1, 2 * B + 2, 7})); // remainder 10 on 64
    EXPECT_EQ(plan(4 * B + 10, {0, 900000}), (V{B + 1, 2 * B + 2, B + 1, 6}));
}

// The parallel job's files: out in order, only once cleared; a Skip is passed over, a
// Stop ends the files there, and the job is done once nothing is left or moving.
TEST(FileQueueOrder, FilesGoOutInOrderOnlyOnceClearedAndAStopEndsThem)
{
    FileQueue queue(5, nullptr);
    int lane = -1;
    EXPECT_FALSE(queue.waitingFor(lane));
    std::optional<size_t> got;
    std::thread waiter([&] { got = queue.take(3); });
    while (!queue.waitingFor(lane))
        std::this_thread::yield();
    EXPECT_EQ(lane, 3);
    EXPECT_EQ(*queue.waitingFor(lane), 0u);
    queue.clearNext(FileQueue::Gate::Go);
    waiter.join();
    EXPECT_EQ(got, std::optional<size_t>(0));
    queue.clearNext(FileQueue::Gate::Skip); // file 1
    queue.clearNext(FileQueue::Gate::Go);   // file 2
    EXPECT_EQ(queue.take(0), std::optional<size_t>(2));
    EXPECT_FALSE(queue.done()); // files 0 and 2 still moving
    queue.clearNext(FileQueue::Gate::Stop); // file 3 and after never go out
    EXPECT_EQ(queue.take(1), std::nullopt);
    queue.finished();
    queue.finished();
    EXPECT_TRUE(queue.done());

    FileQueue all(3, nullptr);
    all.clearAll();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(all.take(0), std::optional<size_t>(i));
    EXPECT_EQ(all.take(0), std::nullopt);
    all.close();
    EXPECT_EQ(all.take(1), std::nullopt);
}

// The wake runs without the queue's lock: the window's thread may clear the file a
// connection waits for before that connection waits. It then takes the file rather than
// wait on for a notification that has come and gone (with no other connection to take
// the file, the job would never end).
TEST(FileQueueOrder, AFileClearedWhileItsConnectionWakesTheWindowGoesOut)
{
    FileQueue* queue = nullptr;
    std::atomic<int> wakes{0};
    FileQueue q(2, [&] {
        // The window's thread at once, as it may be on another core.
        int lane = -1;
        if (wakes++ == 0 && queue->waitingFor(lane))
            queue->clearNext(FileQueue::Gate::Go);
    });
    queue = &q;
    std::atomic<bool> taken{false};
    std::optional<size_t> got;
    std::thread connection([&] {
        got = q.take(1);
        taken = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!taken && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool tookIt = taken;
    q.close(); // ends a take that still waits
    connection.join();
    EXPECT_TRUE(tookIt) << "the connection waited on for a file already cleared";
    EXPECT_EQ(got, std::optional<size_t>(0));
    EXPECT_EQ(wakes, 1);
}

// Files that would land on one name never move at once.
TEST(FileQueueOrder, FilesLandingOnOneNameAreNotMovedAtOnce)
{
    struct Case
    {
        int direction;
        int lowerCase;
        std::vector<std::string> files;
        bool distinct;
    };
    const Case cases[] = {
        {JobUpload, -1, {"README.TXT", "readme.txt"}, false},
        {JobUpload, 0, {"README.TXT", "readme.txt"}, true},
        {JobDownload, -1, {"README.TXT", "readme.txt"}, true},
        {JobDownload, 0, {"a", "b", "a"}, false},
    };
    for (const Case& c : cases) {
        TransferJob job;
        job.direction = c.direction;
        job.lowerCase = c.lowerCase;
        job.files = c.files;
        EXPECT_EQ(DistinctTargets(job), c.distinct) << c.files.back() << " " << c.lowerCase;
    }
}

TEST(LocalFileLayer, WritesAndReadsBackThroughTheBuffer)
{
    TempTree tree;
    std::string data(3 * LocalFile::BufferSize + 777, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13 + (i >> 16));
    // Small blocks gather in the buffer; blocks of the buffer's size or more go past it
    // when it is empty, and a mixed sequence must keep every byte in its place.
    const size_t B = LocalFile::BufferSize;
    const std::vector<size_t> plans[] = {{1024}, {1025}, {B}, {B + 1}, {77, B, B + 1, 5}};
    for (const auto& plan : plans) {
        SCOPED_TRACE(testing::Message() << "first block " << plan.front());
        LocalFile file;
        ASSERT_EQ(file.OpenFileToWrite(tree.path(), "out.bin"), 0);
        int64_t ptr = 1;
        for (size_t at = 0, i = 0; at < data.size(); ++i) {
            const size_t n = std::min(plan[i % plan.size()], data.size() - at);
            ASSERT_EQ(file.AddToFile(data.data() + at, n, ptr), 0);
            at += n;
        }
        EXPECT_EQ(ptr, static_cast<int64_t>(data.size()) + 1);
        ASSERT_EQ(file.CloseActiveFile(), 0);
        EXPECT_EQ(tree.read("out.bin"), data);

        int64_t size = 0;
        ASSERT_EQ(file.OpenFileToRead(tree.path(), "out.bin", size), 0);
        ASSERT_EQ(size, static_cast<int64_t>(data.size()));
        std::string back;
        std::vector<char> block(B + 1);
        ptr = 1;
        for (size_t i = 0; ptr <= size; ++i) {
            int64_t left = 0;
            size_t got = 0;
            ASSERT_EQ(file.ReadFromFile(block.data(), plan[i % plan.size()], size, ptr, left, got),
                      0);
            back.append(block.data(), got);
        }
        EXPECT_EQ(back, data);
        EXPECT_FALSE(file.isOpen()); // closed once ptr passed the end
    }
}

TEST(LocalFileLayer, RefusesWhatWouldLeaveTheFolderOrHang)
{
    TempTree tree;
    LocalFile file;
    const std::string outside = tree.write("outside.txt", "keep");
    const std::string folder = tree.mkdir("dest");
    fs::create_symlink(outside, folder + "/link.txt");
    EXPECT_EQ(file.OpenFileToWrite(folder, "link.txt"), ELOOP);
    EXPECT_EQ(tree.read("outside.txt"), "keep");
    for (const char* bad : {"../outside.txt", "..", ".", "", "a/b"})
        EXPECT_EQ(file.OpenFileToWrite(folder, bad), EINVAL) << bad;

    ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
    int64_t size = -1;
    EXPECT_NE(file.OpenFileToRead(folder, "pipe", size), 0);
    EXPECT_EQ(file.OpenFileToRead(folder, "absent", size), ENOENT);
    EXPECT_FALSE(file.isOpen());

    // Replacing a read-only file of one's own works; a missing folder does not.
    tree.write("dest/ro.txt", "old");
    fs::permissions(folder + "/ro.txt", fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_EQ(file.OpenFileToWrite(folder, "ro.txt"), 0);
    EXPECT_EQ(file.CloseActiveFile(), 0);
    EXPECT_EQ(tree.read("dest/ro.txt"), "");
    EXPECT_EQ(file.OpenFileToWrite(tree.file("nowhere"), "x"), ENOENT);
}

// The engine's SIGTERM handler stamps the file being written with the server file's
// date, so that the next run resumes it. The library's thread may still be writing into
// it then, and a write after the stamp would set the time to now and cost the resume.
TEST(LocalFileLayer, TheStampOnSignalOutlastsAWriteStillUnderWay)
{
    TempTree tree;
    const std::string folder = tree.mkdir("dest");
    const std::string path = folder + "/big.bin.part";
    const auto timeOf = [&path] {
        struct stat st
        {
        };
        return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) : int64_t(-1);
    };
    const int64_t serverTime = 1000000000; // a date in 2001
    LocalFile file;
    ASSERT_EQ(file.OpenFileToWrite(folder, "big.bin.part"), 0);
    file.StampWith(serverTime);
    int err = 0;
    const int fd = file.WriteDescriptor(err);
    ASSERT_GE(fd, 0);

    // Writes through the file's descriptor, as the library's thread does, until told.
    std::atomic<bool> stop{false};
    std::atomic<int64_t> writes{0};
    std::thread writer([&] {
        const std::string block(4096, 'x');
        while (!stop) {
            if (::write(fd, block.data(), block.size()) > 0)
                ++writes;
        }
    });
    while (writes < 20)
        std::this_thread::yield();
    EXPECT_NE(timeOf(), serverTime); // the writes have set it to now
    StampActiveFileOnSignal();
    const int64_t sizeAtStamp = static_cast<int64_t>(fs::file_size(path));
    const int64_t after = writes;
    while (writes < after + 200)
        std::this_thread::yield(); // the writer goes on after the stamp
    stop = true;
    writer.join();

    EXPECT_EQ(timeOf(), serverTime);
    // Nothing it wrote after the stamp reached the file; what it wrote before is there.
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(path)), sizeAtStamp);
    EXPECT_GT(sizeAtStamp, 0);
}

TEST(LocalFileLayer, AFullDiskIsReportedNotSwallowed)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    LocalFile file;
    ASSERT_EQ(file.OpenFileToWrite("/dev", "full"), 0);
    std::string block(1024, 'x');
    int64_t ptr = 1;
    int err = 0;
    for (size_t i = 0; i < 2 * LocalFile::BufferSize / 1024 && !err; ++i)
        err = file.AddToFile(block.data(), block.size(), ptr);
    if (!err)
        err = file.CloseActiveFile();
    EXPECT_EQ(err, ENOSPC);
}

TEST(EngineTexts, ServerDateSpeedAndTimeLeft)
{
    const auto ft = [](int64_t unix) {
        return static_cast<uint64_t>(unix) * 10000000ULL + 116444736000000000ULL;
    };
    struct Case
    {
        int64_t unix;
        const char* text;
    };
    const Case cases[] = {
        {936551220, "Sept 5, 1999  5:07 pm"},   // 1999-09-05 17:07 UTC
        {946684800, "Jan 1, 2000  12:00 am"},   // midnight is 12 am
        {1372680000, "July 1, 2013  12:00 pm"}, // noon is 12 pm
        {1370086260, "June 1, 2013  11:31 am"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerDateText(ft(c.unix)), c.text);

    EXPECT_EQ(SpeedText(0.04), QStringLiteral("0.0 KB/sec"));
    EXPECT_EQ(SpeedText(12.345), QStringLiteral("12.3 KB/sec"));
    EXPECT_EQ(SpeedText(1234.0), QStringLiteral("1234.0 KB/sec"));
    EXPECT_EQ(TimeLeftText(0.2), QStringLiteral("0 sec"));
    EXPECT_EQ(TimeLeftText(12345.6), QStringLiteral("12346 sec"));

    // What the job has still to move at the speed it moves now (bytes per ms).
    struct Left
    {
        int64_t total, done;
        double speed;
        double seconds;
    };
    const Left lefts[] = {
        {100000000, 99500000, 1000.0, 0.5}, // 99.5 % of a job of many files
        {100000000, 0, 1000.0, 100.0},
        {10000000, 12000000, 50.0, 0.0},    // more arrived than the listing said
        {10000000, 2000000, 0.0, 0.0},      // no speed yet
    };
    for (const Left& l : lefts)
        EXPECT_DOUBLE_EQ(TimeLeftSeconds(l.total, l.done, l.speed), l.seconds)
            << l.total << " " << l.done;
}

namespace {

// Where a label's text is painted: from its left edge, or up to its right edge.
QRect TextSpan(const QLabel* l, const QString& text)
{
    const int w = l->fontMetrics().horizontalAdvance(text);
    const QRect g = l->geometry();
    const int left = (l->alignment() & Qt::AlignRight) ? g.right() + 1 - w : g.left();
    return QRect(left, g.top(), w, l->fontMetrics().height());
}

// Each named label holds its text inside the window, and no two texts of a row overlap.
void ExpectTextsFit(QWidget* window, const std::vector<std::pair<const char*, QString>>& texts)
{
    std::vector<std::pair<QString, QRect>> spans;
    for (const auto& [name, text] : texts) {
        auto* l = window->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(l, nullptr) << name;
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(text)) << name;
        const QRect span = TextSpan(l, text);
        EXPECT_GE(span.left(), 0) << name;
        EXPECT_LE(span.right(), window->width() - 1) << name;
        EXPECT_LE(span.bottom(), window->height() - 1) << name;
        spans.emplace_back(QString::fromLatin1(name), span);
    }
    for (size_t i = 0; i < spans.size(); ++i)
        for (size_t j = i + 1; j < spans.size(); ++j)
            EXPECT_FALSE(spans[i].second.top() == spans[j].second.top() &&
                         spans[i].second.intersects(spans[j].second))
                << spans[i].first.toStdString() << " and " << spans[j].first.toStdString();
}

// A name shown shortened in the middle: both ends kept, within the label.
void ExpectElided(QWidget* window, const char* name, const QString& text)
{
    auto* l = window->findChild<ElidedLabel*>(QString::fromLatin1(name));
    ASSERT_NE(l, nullptr) << name;
    l->setText(text);
    EXPECT_EQ(l->text(), text);
    const QString shown = l->shownText();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << name;
    EXPECT_TRUE(shown.startsWith(text.left(3))) << name;
    EXPECT_TRUE(shown.endsWith(text.right(3))) << name;
    EXPECT_LE(l->fontMetrics().horizontalAdvance(shown), l->width()) << name;
    EXPECT_LE(l->geometry().right(), window->width() - 1) << name;
}

} // namespace

// At the desktop's face, and at one that is wider still, every label of the engine's
// window and of its replace question holds its longest text: speeds up to 9999999.9
// KB/sec, sizes up to 999.9 of a unit, a long time left; names and folders elided.
TEST(EngineWindows, EveryLabelHoldsItsLongestText)
{
    const QFont desktop = QApplication::font();
    QFont wide = desktop;
    wide.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    const QString longName = QStringLiteral("a-very-long-file-name-") + QString(200, 'x') +
                             QStringLiteral("-end.dat");
    for (const QFont& face : {desktop, wide}) {
        SCOPED_TRACE(face.letterSpacing() ? "wide face" : "desktop face");
        QApplication::setFont(face);
        {
            UDFiles w;
            ExpectTextsFit(&w, {{"lbl(0)", QStringLiteral("Total bytes to transfer -")},
                                {"lblTotalBytes", QStringLiteral("999.9 MB")},
                                {"lbl(1)", QStringLiteral("Time remaining")},
                                {"lblTimeLeft", QStringLiteral("9999999 sec")},
                                {"lbl(2)", QStringLiteral("Transferred -")},
                                {"lblBytesSent", QStringLiteral("999.9 TB")},
                                {"lbl(3)", QStringLiteral("Speed")},
                                {"lbSpeed", QStringLiteral("9999999.9 KB/sec")},
                                {"lbl(4)", QStringLiteral("Copying File -")},
                                {"lbl(5)", QStringLiteral("From -")},
                                {"lbl(6)", QStringLiteral("To -")},
                                {"lblProgress", QStringLiteral("Downloading file 999 of")},
                                {"lblNFiles", QStringLiteral("9999")}});
            ExpectTextsFit(&w, {{"lblToLCase1", QStringLiteral("Not converting file name "
                                                               "characters to lower case")}});
            ExpectTextsFit(&w, {{"lblToLCase2", QStringLiteral("(see Settings Menu to change)")}});
            ExpectElided(&w, "lblFName", longName);
            ExpectElided(&w, "lblSrcPath", QStringLiteral("/") + longName + QStringLiteral("/dir"));
            ExpectElided(&w, "lblDestPath", QStringLiteral("/home/") + longName);
        }
        {
            QString answer;
            ConfirmReplaceUpDn d(nullptr, answer);
            d.fill(QStringLiteral("short.txt"), "999.9 MB", "Sept 30, 2026 12:59 pm", "999.9 GB",
                   "Sept 30, 2026 12:59 pm", true, QString(), false);
            ExpectTextsFit(&d, {{"lbl(2)", QStringLiteral("This folder already contains a file "
                                                          "named ")},
                                {"lblFName", QStringLiteral("'short.txt'")},
                                {"lbl(1)", QStringLiteral("Would you like to replace the "
                                                          "existing file")},
                                {"lblSizeDest", QStringLiteral("999.9 MB")},
                                {"lblDateDest", QStringLiteral("Sept 30, 2026 12:59 pm")},
                                {"lbl(4)", QStringLiteral("with this one?")},
                                {"lblSizeSrc", QStringLiteral("999.9 GB")},
                                {"lblDateSrc", QStringLiteral("Sept 30, 2026 12:59 pm")},
                                {"lblLocal", QStringLiteral("Local")},
                                {"lblRemote", QStringLiteral("Remote")}});
            ExpectElided(&d, "lblFName", QLatin1Char('\'') + longName + QLatin1Char('\''));
        }
    }
    QApplication::setFont(desktop);
}

TEST(IconTableTest, OneIndexPerIconNameAndAnIconForEveryFile)
{
    TempTree tree;
    IconTable& table = IconTable::instance();
    const int text1 = table.indexOfFile(QString::fromStdString(tree.write("a.txt", "hello")));
    const int text2 = table.indexOfFile(QString::fromStdString(tree.write("b.txt", "world")));
    const int folder = table.indexOfFile(QString::fromStdString(tree.mkdir("sub")));
    const int odd = table.indexOfFile(QString::fromStdString(tree.write("c.zzzq", "\x01\x02")));
    EXPECT_EQ(text1, text2);
    EXPECT_NE(text1, folder);
    EXPECT_EQ(table.iconName(folder), QStringLiteral("folder"));
    EXPECT_EQ(table.iconName(text1), QStringLiteral("text-plain"));
    for (int i : {text1, folder, odd})
        EXPECT_FALSE(table.icon(i).isNull()) << table.iconName(i).toStdString();
    EXPECT_TRUE(table.icon(table.count()).isNull());
    EXPECT_FALSE(LocalFileIcon(QString::fromStdString(tree.file("a.txt"))).isNull());
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TempTree user;
    const std::string runtime = user.mkdir("runtime");
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CONFIG_HOME", user.mkdir("config").c_str(), 1);
    setenv("XDG_DATA_HOME", user.mkdir("data").c_str(), 1);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

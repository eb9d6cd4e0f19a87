#pragma once
// The client with its four panes on real folders: a test file system puts volumes of
// the test's own temporary tree beside "/", and can report one of them unreadable.
#include "client/panes/locallist.h"
#include "client/panes/localtree.h"
#include "platform/nametext.h"
#include "client/panes/panes.h"
#include "client/panes/remotelist.h"
#include "client/panes/remotetree.h"
#include "platform/localfs.h"
#include "tests/client/clientfixture.h"

#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

class TestFs : public platform::LocalFileSystem
{
public:
    std::vector<platform::Volume> extra;
    std::map<std::string, int> errors; // mount path -> run-time error number
    std::vector<std::string> unlistable;
    int volumeTests = 0;

    std::vector<platform::Volume> volumes() override
    {
        std::vector<platform::Volume> v{{"/", "ext4", platform::VolumeKind::Fixed}};
        v.insert(v.end(), extra.begin(), extra.end());
        return v;
    }
    int volumeError(const std::string& mountPath) override
    {
        ++volumeTests;
        auto it = errors.find(mountPath);
        return it == errors.end() ? LocalFileSystem::volumeError(mountPath) : it->second;
    }
    bool listFolder(const std::string& path, std::vector<platform::LocalEntry>& out) override
    {
        for (const auto& u : unlistable)
            if (u == path)
                return false;
        return LocalFileSystem::listFolder(path, out);
    }
};

// Files whose size and date texts sort otherwise than their sizes and times: as texts
// the sizes read "200 MB", "21", "3 MB", "3.221 GB", "4", "5 KB" (a to f), and a 2019
// date is not the first one. Sparse, so the gigabytes take no room.
struct SortCase
{
    const char* name;
    long long size;
    long long time; // seconds since 1970, UTC
};
inline const SortCase SortCases[] = {
    {"a", 200000000LL, 1740787200LL}, // 2025-03-01
    {"b", 21, 1559347200LL},          // 2019-06-01
    {"c", 3000000LL, 1768003200LL},   // 2026-01-10
    {"d", 3221000000LL, 1763596800LL}, // 2025-11-20
    {"e", 4, 1709164800LL},           // 2024-02-29
    {"f", 5000, 1780272000LL},        // 2026-06-01
};
inline const QStringList BySize{"e", "b", "f", "c", "a", "d"};
inline const QStringList ByDate{"b", "e", "a", "d", "c", "f"};

inline bool MakeSortFiles(TempTree& tree, const std::string& folder)
{
    tree.mkdir(folder);
    for (const SortCase& c : SortCases) {
        const std::string path = tree.file(folder + "/" + c.name);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        if (fd < 0 || ftruncate(fd, c.size) != 0 || ::close(fd) != 0)
            return false;
        struct utimbuf when{static_cast<time_t>(c.time), static_cast<time_t>(c.time)};
        if (utime(path.c_str(), &when) != 0)
            return false;
    }
    return true;
}

// The look-ahead behind the server tree has listed every folder it was asked for (it runs
// behind the window, over connections of its own).
inline bool LookAheadDone(Main& m, int ms = 20000)
{
    return QTest::qWaitFor([&m] { return m.panes().remoteTree().lookAhead().idle(); }, ms);
}

class PanesTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        platform::SetLocalFs(&fs);
    }
    void TearDown() override
    {
        ClientTest::TearDown();
        platform::SetLocalFs(nullptr);
    }

    void addVolume(const std::string& path, platform::VolumeKind kind)
    {
        fs.extra.push_back({path, "test", kind});
    }

    Main& startPanes()
    {
        Main& m = start();
        m.panes().LoadDrives_Local();
        return m;
    }

    static QStringList childTexts(const QTreeWidgetItem* node)
    {
        QStringList out;
        for (int i = 0; node && i < node->childCount(); ++i)
            out << node->child(i)->text(0);
        return out;
    }
    static QStringList rowTexts(const QTreeWidget* list, int column = 0)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(column);
        return out;
    }
    // A path as the panes keep it: its bytes whole, UTF-8 or not.
    static QString Q(const std::string& s) { return NameText(s); }
    static QStringList reversed(QStringList l)
    {
        std::reverse(l.begin(), l.end());
        return l;
    }

    // Size and Date order by bytes and by time, both ways, and so does the next listing.
    static void expectSortedByValue(QTreeWidget* list, FileList& l,
                                    const std::function<void()>& listAgain)
    {
        struct Step
        {
            int column;
            QStringList names;
        };
        const Step steps[] = {
            {1, reversed(BySize)}, // the first click switches to descending
            {1, BySize},
            {2, reversed(ByDate)},
            {2, ByDate},
        };
        for (const Step& s : steps) {
            list->header()->sectionClicked(s.column);
            EXPECT_EQ(rowTexts(list), s.names) << "column " << s.column;
        }
        listAgain();
        EXPECT_EQ(rowTexts(list), ByDate);
        l.ColumnClick(1);
        listAgain();
        EXPECT_EQ(rowTexts(list), reversed(BySize));
    }

    TestFs fs;
};

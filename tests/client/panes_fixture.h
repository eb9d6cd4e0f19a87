#pragma once
// The client with its four panes on real folders: a test file system puts volumes of
// the test's own temporary tree beside "/", and can report one of them unreadable.
#include "client/panes/locallist.h"
#include "client/panes/localtree.h"
#include "client/panes/panes.h"
#include "client/panes/remotelist.h"
#include "client/panes/remotetree.h"
#include "platform/localfs.h"
#include "tests/client/clientfixture.h"

#include <QLabel>
#include <QTreeWidget>

#include <map>
#include <ostream>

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
    static QString Q(const std::string& s) { return QString::fromStdString(s); }

    TestFs fs;
};

// A drag through the platform's own drag loop (QDrag::exec), as a user's mouse makes
// it: begun by a move with the button down, passing over a place that refuses it and
// one that takes it, let go there. Runs on the minimal platform (see CMakeLists.txt);
// the offscreen platform ends every drag at once.
#include "tests/client/dragdrop_fixture.h"

#include <QGuiApplication>
#include <QTimer>

#include <functional>
#include <vector>

class RealDrag : public DragDropTest
{
protected:
    // Sends a mouse event the way the window system would: to the viewport, with
    // the global position of the point.
    static void send(QTreeWidget* view, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                     Qt::MouseButtons buttons)
    {
        mouse(view, type, pos, button, buttons);
    }
    // Runs the steps one after the other from the event loop, each a moment after
    // the one before, so that they run inside the drag's own loop.
    static void later(std::vector<std::function<void()>> steps)
    {
        auto shared = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
        auto next = std::make_shared<std::function<void(size_t)>>();
        *next = [shared, next](size_t i) {
            if (i >= shared->size())
                return;
            QTimer::singleShot(30, [shared, next, i] {
                (*shared)[i]();
                (*next)(i + 1);
            });
        };
        (*next)(0);
    }
    static qint64 cursorKey()
    {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c ? c->pixmap().cacheKey() : 0;
    }
};

TEST_F(RealDrag, AFileDraggedOntoAServerFolderIsUploadedThere)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "the offscreen platform runs no drag loop";
    tree.write("local/up.txt", std::string(4321, 'u'));
    site.mkdir("pub/in");
    startServer();
    Main& m = connect();
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    DragDrop& d = m.dragDrop();

    QTreeWidgetItem* up = row(m.ListView1, QStringLiteral("up.txt"));
    ASSERT_TRUE(up);
    up->setSelected(true);
    QTreeWidgetItem* in = serverNode(QStringLiteral("/pub/in"));
    ASSERT_TRUE(in);
    const QPoint target = at(m.TView2, in);
    const QPoint drives = at(m.TView1, m.TView1->topLevelItem(0));
    const QPoint start = at(m.ListView1, up);

    QString iconOverDrives, iconOverIn;
    qint64 cursorOverDrives = 0, cursorOverIn = 0;
    QTreeWidgetItem* highlighted = nullptr;
    bool dragging = false;
    later({
        [&] { send(m.TView1, QEvent::MouseMove, drives, Qt::NoButton, Qt::LeftButton); },
        [&] {
            iconOverDrives = d.dragIcon();
            cursorOverDrives = cursorKey();
            send(m.TView2, QEvent::MouseMove, target, Qt::NoButton, Qt::LeftButton);
        },
        [&] {
            iconOverIn = d.dragIcon();
            cursorOverIn = cursorKey();
            highlighted = d.dropHighlight(m.TView2);
            dragging = QGuiApplication::overrideCursor() != nullptr;
            send(m.TView2, QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
        },
    });
    bounded([&] {
        send(m.ListView1, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // This move begins the drag and returns when it is over.
        send(m.ListView1, QEvent::MouseMove, start + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        EXPECT_EVENTUALLY_WITH_TIMEOUT(site.read("pub/in/up.txt").size() == 4321, 60000);
    });
    EXPECT_TRUE(dragging);
    EXPECT_EQ(iconOverDrives, DragDrop::NoDrop);
    EXPECT_EQ(iconOverIn, DragDrop::Drag1Pg);
    EXPECT_NE(cursorOverDrives, 0);
    EXPECT_NE(cursorOverIn, 0);
    EXPECT_NE(cursorOverDrives, cursorOverIn) << "the pointer shows which place takes the drop";
    EXPECT_EQ(highlighted, in);
    EXPECT_EQ(site.read("pub/in/up.txt"), std::string(4321, 'u'));
    EXPECT_TRUE(clipRows().isEmpty());
    EXPECT_EQ(d.dropHighlight(m.TView2), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(m.isEnabled());
}

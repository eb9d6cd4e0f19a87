/*
 * Builds the program's main window and ties its parts together: the constructor makes the widgets,
 * menus and timers first, then the five helper objects that are handed the window itself. Places
 * are kept in twips in `layout`; the resize and splitter handlers recompute those numbers, and
 * applyLayout() then turns them into pixel geometry for the widgets. Clicks on the buttons go to
 * the session, while the site box and a short timer keep the site labels in step with the selected
 * or highlighted entry. startUp() shows the window and fills the local side. Closing leads through
 * closeEvent() to shutDown(), which does its work once however often it is called.
 */
#include "client/shell/mainwindow.h"

#include "client/clipboard/dragdrop.h"
#include "client/commands/commands.h"
#include "client/panes/panes.h"
#include "client/shell/about.h"
#include "client/shell/layout.h"
#include "client/shell/onscreen.h"
#include "client/shell/outergeometry.h"
#include "client/shell/serverlog.h"
#include "client/shell/session.h"
#include "client/shell/splitterbar.h"
#include "client/shell/texts.h"
#include "client/shell/windows.h"
#include "client/transfer/transfers.h"
#include "inet/lastreply.h"
#include "platform/netwait.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

namespace {

// The timer belongs to the parent and is returned stopped; whoever needs it calls start().
QTimer* makeTimer(QObject* parent, const char* name, int interval)
{
    auto* t = new QTimer(parent);
    t->setObjectName(QLatin1String(name));
    t->setInterval(interval);
    return t;
}

QPixmap arrowPicture(QSize size)
{
    QPixmap pm(size);
    // A new pixmap has undefined contents, so it is cleared before painting; the area round the
    // arrow then shows the window behind it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0x00, 0x80));
    const qreal w = size.width(), h = size.height();
    const QPointF shape[] = {{0, h * 0.35}, {w * 0.6, h * 0.35}, {w * 0.6, 0}, {w, h * 0.5},
                             {w * 0.6, h},  {w * 0.6, h * 0.65}, {0, h * 0.65}};
    p.drawPolygon(shape, 7);
    return pm;
}

} // namespace

void SiteCombo::showPopup()
{
    // Cleared before the signal, because a slot of dropDown may call keepClosed() while the signal
    // is still being emitted. Clearing it afterwards would lose that request.
    m_keepClosed = false;
    emit dropDown();
    // The drop-down may have opened a dialog and given the focus to another control;
    // the list then stays closed, as it does when the box loses the focus.
    if (m_keepClosed || !isEnabled() || !isVisible())
        return;
    // Set only once the list is really going to open; the tmrCombo handler reads it to choose
    // between the highlighted row and the box's own index.
    m_popupOpen = true;
    QComboBox::showPopup();
    // The list is as wide as its longest name would make it, but never wider than the
    // window it belongs to; long names are shortened in the middle.
    QWidget* popup = view()->window();
    // Both rectangles are in screen coordinates, as both belong to top-level windows. The width is
    // cut first, so that the two moves below can fit the list in. With a window from x = 100 to
    // 739 and a list at 400 that is 500 wide, the right edge 899 is moved to 739 and the left edge
    // lands on 240.
    const QRect bounds = window()->geometry();
    QRect r = popup->geometry();
    if (r.width() > bounds.width())
        r.setWidth(bounds.width());
    if (r.right() > bounds.right())
        r.moveRight(bounds.right());
    if (r.left() < bounds.left())
        r.moveLeft(bounds.left());
    if (r != popup->geometry())
        popup->setGeometry(r);
}

// Clears the open flag after the base class has closed the list, so the next tmrCombo tick reads
// the box's own index and then stops the timer.
void SiteCombo::hidePopup()
{
    QComboBox::hidePopup();
    m_popupOpen = false;
}

// The base class handles the key first. The signal then starts tmrCombo, which refreshes the
// labels a moment later.
void SiteCombo::keyReleaseEvent(QKeyEvent* e)
{
    QComboBox::keyReleaseEvent(e);
    const int k = e->key();
    if (k == Qt::Key_Left || k == Qt::Key_Up || k == Qt::Key_Right || k == Qt::Key_Down)
        emit arrowReleased();
}

// The order matters: buildMenus() connects widgets made by buildControls(), the helpers receive a
// window whose controls exist, and the size setters work through m_outer, which must be there
// before them.
Main::Main(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Main"));
    UseProgramFont(this);
    setAttribute(Qt::WA_QuitOnClose, true);
    setWindowTitle(MainTexts::Caption + QStringLiteral(", Version ") + QLatin1String(AppVersion));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    // The window is disabled while a transfer or a long command runs; its labels must stay
    // readable then instead of turning grey on grey.
    pal.setColor(QPalette::Disabled, QPalette::WindowText,
                 pal.color(QPalette::Active, QPalette::WindowText));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    buildControls(client);
    buildMenus();
    buildTimers();

    // Members are destroyed in reverse order of declaration, so the session goes last of these
    // five. All of them go before the base class deletes the child widgets, so the widgets outlive
    // the helpers.
    m_session = std::make_unique<Session>(*this);
    m_panes = std::make_unique<Panes>(*this);
    m_commands = std::make_unique<Commands>(*this);
    m_transfers = std::make_unique<Transfers>(*this);
    m_dragDrop = std::make_unique<DragDrop>(*this);

    // The design size; "Left" and "Top" defaults are computed from it.
    m_outer = new OuterGeometry(this);
    // At 15 twips per pixel this is 648 pixels, and the height below is 432. Each setter changes
    // one dimension and keeps the other as m_outer has it.
    setWindowWidth(9720);
    setWindowHeight(6480);
}

// The pointer is null when no log exists, for instance after shutDown(), and deleting null does
// nothing. A log made again after that is still caught here.
Main::~Main()
{
    // The log window has no parent: it goes with the main window.
    delete m_serverLog.data();
}

// Creates the child widgets at their design places. The connection strip is placed here once and
// for all, while the panes, headings and splitter bars get their geometry from applyLayout() at
// the end, which needs all of them to exist.
void Main::buildControls(QWidget* client)
{
    const float tpp = twipsPerPixel();
    // Takes design places in twips. At 15 twips per pixel, (660, 195, 975, 300) becomes x 44, y
    // 13, 65 wide and 20 high.
    auto place = [&](QWidget* w, float x, float y, float width, float height) {
        w->setGeometry(ToPixels(TwipsRect{x, y, width, height}, tpp));
    };
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };

    cmdDisconnect = new QPushButton(MainTexts::Disconnect, client);
    named(cmdDisconnect, "cmdDisconnect");
    cmdDisconnect->setCursor(Qt::PointingHandCursor);
    place(cmdDisconnect, 660, 195, 975, 300);

    cmdConnect = new QPushButton(MainTexts::Connect, client);
    named(cmdConnect, "cmdConnect");
    cmdConnect->setCursor(Qt::PointingHandCursor);
    place(cmdConnect, 1785, 195, 855, 300);

    picArrowR = new QLabel(client);
    named(picArrowR, "picArrowR");
    place(picArrowR, 2640, 240, 465, 195);
    picArrowR->setPixmap(arrowPicture(picArrowR->size()));

    cmb = new SiteCombo(client);
    named(cmb, "cmb");
    cmb->setEditable(false);
    cmb->view()->setTextElideMode(Qt::ElideMiddle);
    place(cmb, 3120, 180, 2175, 315);

    auto label = [&](const char* name, const QString& text, float x, float y) {
        auto* l = new QLabel(text, client);
        named(l, name);
        l->move(ToPixels(x, tpp), ToPixels(y, tpp));
        l->adjustSize();
        return l;
    };
    lblSiteList = label("lblSiteList", MainTexts::SiteListLabel, 3720, -30);
    lblEditList = label("lblEditList", MainTexts::EditLabel, 4440, -30);
    // After the caption's text, as the path labels follow their headings, whatever
    // width the desktop's font gives "Site List -".
    {
        // The end of the caption plus one space. The label only ever moves right: where the
        // caption's text is short enough, the design place stays.
        const int textEnd = lblSiteList->x() +
                            lblSiteList->fontMetrics().horizontalAdvance(lblSiteList->text()) +
                            lblSiteList->fontMetrics().horizontalAdvance(QLatin1Char(' '));
        if (lblEditList->x() < textEnd)
            lblEditList->move(textEnd, lblEditList->y());
    }
    {
        QFont f = lblEditList->font();
        f.setUnderline(true);
        lblEditList->setFont(f);
        QPalette p = lblEditList->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
        lblEditList->setPalette(p);
        lblEditList->setCursor(Qt::PointingHandCursor);
        lblEditList->adjustSize();
        // A QLabel has no clicked signal, so presses on this one are picked up in eventFilter().
        lblEditList->installEventFilter(this);
    }
    lblURLPrompt = label("lblURLPrompt", MainTexts::URLPrompt, 5400, -30);
    lblUserIDPrompt = label("lblUserIDPrompt", MainTexts::UserIDPrompt, 5400, 150);
    lblPasswordPrompt = label("lblPasswordPrompt", MainTexts::PasswordPrompt, 5400, 330);
    lblURL = label("lblURL", QString(), 5880, -30);
    lblUserID = label("lblUserID", QString(), 6060, 150);
    lblPassword = label("lblPassword", QString(), 6240, 330);
    // The site list holds "Empty - Click here to add" whole in the desktop's font: it is
    // what a first start shows. The list grows for it, and what stands to its right
    // moves along.
    {
        QStyleOptionComboBox option;
        // The style needs the box's font, state and palette to say how much room the frame and the
        // arrow button add round the text.
        option.initFrom(cmb);
        const QSize text(cmb->fontMetrics().horizontalAdvance(SiteListTexts::Placeholder),
                         cmb->fontMetrics().height());
        const int need =
            cmb->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, cmb).width();
        // Grows the box but does not shrink it. At 15 twips per pixel the design width is 145
        // pixels; if 170 are needed, the box gets 170 and the six labels move 25 pixels to the
        // right.
        if (const int extra = need - cmb->width(); extra > 0) {
            cmb->resize(need, cmb->height());
            for (QLabel* l : {lblURLPrompt, lblUserIDPrompt, lblPasswordPrompt, lblURL,
                              lblUserID, lblPassword})
                l->move(l->x() + extra, l->y());
        }
    }
    // Sized to their text; never over their prompt where the prompt's text is wider
    // than the design allowed for.
    const std::pair<QLabel*, QLabel*> pairs[] = {
        {lblURLPrompt, lblURL}, {lblUserIDPrompt, lblUserID}, {lblPasswordPrompt, lblPassword}};
    // Leaves a small gap after the prompt. If a prompt's right edge is at 410 and its value starts
    // at 404, the value moves to 414; a value that already starts far enough right stays put.
    for (const auto& [prompt, value] : pairs)
        if (value->x() < prompt->geometry().right() + 4)
            value->move(prompt->geometry().right() + 4, value->y());

    auto heading = [&](const char* name, const QString& text) {
        auto* l = new QLabel(text, client);
        named(l, name);
        // Without this a child label does not paint its palette's Window colour and the heading's
        // band would not show.
        l->setAutoFillBackground(true);
        QPalette p = l->palette();
        p.setColor(QPalette::Window, QColor(0x00, 0xFF, 0xFF));
        p.setColor(QPalette::WindowText, Qt::black);
        l->setPalette(p);
        QFont f = l->font();
        f.setBold(true);
        f.setPointSizeF(9.75);
        l->setFont(f);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return l;
    };
    lblLocal = heading("lblLocal", MainTexts::Local);
    lblServer = heading("lblServer", MainTexts::Server);
    lblLocalPath = new QLabel(client);
    named(lblLocalPath, "lblLocalPath");
    lblServerPath = new QLabel(client);
    named(lblServerPath, "lblServerPath");
    for (QLabel* l : {lblLocalPath, lblServerPath}) {
        // The path label lies inside the heading's rectangle, so its background has to let the
        // heading's colour through.
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    auto tree = [&](const char* name) {
        auto* t = new QTreeWidget(client);
        named(t, name);
        t->setHeaderHidden(true);
        t->setColumnCount(1);
        return t;
    };
    auto list = [&](const char* name) {
        auto* t = new QTreeWidget(client);
        named(t, name);
        t->setColumnCount(3);
        t->setHeaderLabels(
            {MainTexts::FileNameColumn, MainTexts::SizeColumn, MainTexts::DateColumn});
        // These trees serve as flat lists of files, so the space for expanding branches is
        // dropped.
        t->setRootIsDecorated(false);
        t->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Lets the view measure one row instead of each, which counts in long directories. It
        // holds only while all rows have the same height.
        t->setUniformRowHeights(true);
        t->header()->setStretchLastSection(false);
        return t;
    };
    TView1 = tree("TView1");
    ListView1 = list("ListView1");
    TView2 = tree("TView2");
    ListView2 = list("ListView2");

    picVertical = new SplitterBar(Qt::Vertical, client);
    named(picVertical, "picVertical");
    picHorizontal = new SplitterBar(Qt::Horizontal, client);
    named(picHorizontal, "picHorizontal");
    // During the drag only the bar itself moves, and without limits: at 15 twips per pixel an x of
    // 10 adds 150 twips to its left. The limits and the neighbouring panes follow on release, in
    // releaseVertical().
    connect(picVertical, &SplitterBar::dragged, this, [this](QPoint within) {
        layout.picVertical.left += within.x() * twipsPerPixel();
        picVertical->setGeometry(ToPixels(layout.picVertical, twipsPerPixel()));
    });
    connect(picHorizontal, &SplitterBar::dragged, this, [this](QPoint within) {
        layout.picHorizontal.top += within.y() * twipsPerPixel();
        picHorizontal->setGeometry(ToPixels(layout.picHorizontal, twipsPerPixel()));
    });
    connect(picVertical, &SplitterBar::released, this, &Main::releaseVertical);
    connect(picHorizontal, &SplitterBar::released, this, &Main::releaseHorizontal);

    lstClipBoard = new QListWidget(client);
    named(lstClipBoard, "lstClipBoard");
    // A child widget that is not hidden explicitly would appear together with its parent. The same
    // goes for the two below.
    lstClipBoard->hide();
    lstSubTree = new QListWidget(client);
    named(lstSubTree, "lstSubTree");
    lstSubTree->hide();
    picIcon = new QLabel(client);
    named(picIcon, "picIcon");
    picIcon->hide();

    StatusBar = new QStatusBar(this);
    named(StatusBar, "StatusBar");
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setFixedHeight(ToPixels(layout.statusBarHeight, tpp));
    setStatusBar(StatusBar);
    const char* panelNames[3] = {"StatusPanel1", "StatusPanel2", "StatusPanel3"};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        named(StatusPanels[i], panelNames[i]);
        StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Only the middle panel, the one for messages, has a stretch factor, so it takes the width
        // the others leave.
        StatusBar->addWidget(StatusPanels[i], i == 1 ? 1 : 0);
    }
    lblProtection = new QLabel(StatusBar);
    named(lblProtection, "lblProtection");
    lblProtection->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusBar->addWidget(lblProtection);
    lblProtection->hide();
    StatusPanels[2]->setText(MainTexts::OffLine);
    StatusPanels[2]->setMinimumWidth(ToPixels(1200, tpp));
    StatusPanels[0]->setMinimumWidth(ToPixels(1200, tpp));

    applyLayout();
    // The path labels overlap their headings and must stand above them in the stacking order to be
    // seen.
    for (QWidget* w : {static_cast<QWidget*>(lblLocalPath), static_cast<QWidget*>(lblServerPath)})
        w->raise();
}

// Builds the menu bar, the three popup menus and the connections of the strip's controls. It must
// run after buildControls(), whose widgets it connects; the session is looked up only when a
// button is clicked, so it may still be missing here.
void Main::buildMenus()
{
    auto action = [this](QMenu* menu, const char* name, const QString& text, bool checkable) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(checkable);
        return a;
    };
    zFile = menuBar()->addMenu(MainTexts::FileMenu);
    zFile->setObjectName(QStringLiteral("zFile"));
    zClose = action(zFile, "zClose", MainTexts::CloseItem, false);
    // Goes through close(), so the menu item meets the same check in closeEvent() as the window's
    // close box.
    connect(zClose, &QAction::triggered, this, &QWidget::close);

    zView = menuBar()->addMenu(MainTexts::ViewMenu);
    zView->setObjectName(QStringLiteral("zView"));
    zServerLog = action(zView, "zServerLog", MainTexts::ServerLogItem, true);
    connect(zServerLog, &QAction::triggered, this, [this] {
        ServerLog& log = serverLog();
        log.setVisible(!log.isVisible());
        // Qt has already flipped the check mark when triggered arrives. It is set again from the
        // log's real visibility, so the two cannot drift apart.
        zServerLog->setChecked(log.isVisible());
    });

    zSettings = menuBar()->addMenu(MainTexts::SettingsMenu);
    zSettings->setObjectName(QStringLiteral("zSettings"));
    zConfirmUD = action(zSettings, "zConfirmUD", MainTexts::ConfirmUD, true);
    zConfirmDelete = action(zSettings, "zConfirmDelete", MainTexts::ConfirmDelete, true);
    zConfirmOW = action(zSettings, "zConfirmOW", MainTexts::ConfirmOW, true);
    zToLCase = action(zSettings, "zToLCase", MainTexts::ToLCase, true);
    for (QAction* a : {zConfirmUD, zConfirmDelete, zConfirmOW, zToLCase})
        a->setChecked(true);

    zHelp = menuBar()->addMenu(MainTexts::HelpMenu);
    zHelp->setObjectName(QStringLiteral("zHelp"));
    zAbout = action(zHelp, "zAbout", MainTexts::AboutItem, true);
    // The check mark tells the About window's modes apart; a click must not flip it.
    connect(zAbout, &QAction::triggered, this, [this](bool checked) {
        // Undoes Qt's own toggle before the handler runs. If the mark was off, the click arrives
        // with checked = true, the mark goes back to off, and zAbout_Click() then sets it itself
        // if it opens the window. setChecked() does not emit triggered, so this does not call
        // itself.
        zAbout->setChecked(!checked);
        zAbout_Click();
    });

    // Popup menus, never shown in the bar.
    zEditLocal = new QMenu(MainTexts::EditLocalMenu, this);
    zEditLocal->setObjectName(QStringLiteral("zEditLocal"));
    zEditRemote = new QMenu(MainTexts::EditRemoteMenu, this);
    zEditRemote->setObjectName(QStringLiteral("zEditRemote"));
    zEditRemote->setEnabled(false);
    zEditList = new QMenu(SiteListTexts::Menu, this);
    zEditList->setObjectName(QStringLiteral("zEditList"));
    zEditSelectedItem = action(zEditList, "zEditSelectedItem", SiteListTexts::EditItem, false);
    zRemoveSelectedItem =
        action(zEditList, "zRemoveSelectedItem", SiteListTexts::RemoveItem, false);
    zAddNewItem = action(zEditList, "zAddNewItem", SiteListTexts::AddItem, false);
    connect(zEditSelectedItem, &QAction::triggered, this, &Main::EditSelectedItem);
    connect(zRemoveSelectedItem, &QAction::triggered, this, &Main::RemoveSelectedItem);
    connect(zAddNewItem, &QAction::triggered, this, &Main::AddNewItem);

    connect(cmdConnect, &QPushButton::clicked, this, [this] { session().Connect(); });
    connect(cmdDisconnect, &QPushButton::clicked, this,
            [this] { session().cmdDisconnect_Click(); });
    // The index is -1 when the box has no selection, as when its list is emptied; the labels are
    // then left alone.
    connect(cmb, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            refreshSiteLabels();
    });
    // A direct call within one thread: cmbDropDown() has finished before showPopup() tests whether
    // the list should stay closed.
    connect(cmb, &SiteCombo::dropDown, this, &Main::cmbDropDown);
    // Calling start() on a running timer begins its interval again, so quick key presses are
    // gathered into one refresh 100 ms after the last while the list is closed.
    connect(cmb, &SiteCombo::arrowReleased, this, [this] { tmrCombo->start(); });
}

// Creates the named timers stopped and then starts tmrCombo and the clock. The handlers run from
// the event loop only, so tmrStayConnected may refer to a session that the constructor makes
// later.
void Main::buildTimers()
{
    tmrTransfer = makeTimer(this, "tmrTransfer", 500);
    tmrRestoreLV1Selections = makeTimer(this, "tmrRestoreLV1Selections", 10);
    tmrRestoreLV2Selections = makeTimer(this, "tmrRestoreLV2Selections", 10);
    tmrTVDragScroll = makeTimer(this, "tmrTVDragScroll", 100);
    tmrStayConnected = makeTimer(this, "tmrStayConnected", 60000);
    tmrLocalSubsPopup = makeTimer(this, "tmrLocalSubsPopup", 100);
    tmrRemoteSubsPopup = makeTimer(this, "tmrRemoteSubsPopup", 100);
    tmrCombo = makeTimer(this, "tmrCombo", 100);
    connect(tmrCombo, &QTimer::timeout, this, [this] {
        // While the list is open the keyboard moves its highlight, not the box's
        // selection (that changes only when an entry is chosen): the labels follow it.
        const int row = cmb->popupOpen() ? cmb->view()->currentIndex().row() : cmb->currentIndex();
        if (row >= 0)
            refreshSiteLabels(row);
        // Tested after the refresh, so a tick with the list closed still updates the labels once
        // before the timer stops. While the list is open the timer keeps running.
        if (!cmb->popupOpen())
            tmrCombo->stop();
    });
    connect(tmrStayConnected, &QTimer::timeout, this, [this] { session().StayConnected(); });
    // Enabled as designed; start-up stops it at its end.
    tmrCombo->start();

    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    auto tick = [this] {
        StatusPanels[0]->setText(QLocale().toString(QTime::currentTime(), QLocale::ShortFormat));
    };
    connect(m_clock, &QTimer::timeout, this, tick);
    // Called once by hand, or the panel would stay blank for the first second.
    tick();
    m_clock->start();
}

// ---- the log ----

ServerLog& Main::serverLog()
{
    // Made on first use, and again after the user closed the last one. The QPointer also turns
    // null by itself if the window is deleted elsewhere.
    if (m_serverLog.isNull()) {
        m_serverLog = new ServerLog(twipsPerPixel());
        connect(m_serverLog.data(), &ServerLog::closedByUser, this, [this] {
            zServerLog->setChecked(false);
            ServerLog* old = m_serverLog.data();
            // Cleared first, so that the next serverLog() call makes a new window instead of
            // returning one about to be deleted. The deletion is deferred because the log is still
            // in the middle of emitting this signal.
            m_serverLog.clear();
            old->deleteLater();
        });
    }
    return *m_serverLog;
}

void Main::LogLastReply()
{
    // The call's error first: asking for the reply text sets the thread's error again.
    const DWORD error = GetLastError();
    const std::string reply = LastReply();
    serverLog().insertReply(QString::fromStdString(reply));
    session().NoteCallResult(error, reply);
    // Puts the saved error back, as the calls above may have changed it; the caller can still read
    // the error of its own call after logging.
    SetLastError(error);
}

void Main::setStatusMessage(const QString& text)
{
    StatusPanels[1]->setText(text);
}

// ---- window place and size ----

float Main::twipsPerPixel() const
{
    // Falls back to the primary screen, and without a screen to 96 DPI, which gives 15 twips per
    // pixel. The horizontal DPI serves for both directions.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return TwipsPerPixel(s ? qRound(s->logicalDotsPerInchX()) : 96);
}

float Main::windowLeft() const
{
    return frameGeometry().x() * twipsPerPixel();
}
float Main::windowTop() const
{
    return frameGeometry().y() * twipsPerPixel();
}
float Main::windowWidth() const
{
    return frameGeometry().width() * twipsPerPixel();
}
float Main::windowHeight() const
{
    return frameGeometry().height() * twipsPerPixel();
}

// Sets one coordinate and passes the window's present one for the other, since m_outer takes both
// at once. setWindowTop() mirrors it.
void Main::setWindowLeft(float twips)
{
    m_outer->setPlace(QPoint(ToPixels(twips, twipsPerPixel()), frameGeometry().y()));
}

void Main::setWindowTop(float twips)
{
    m_outer->setPlace(QPoint(frameGeometry().x(), ToPixels(twips, twipsPerPixel())));
}

// The height is taken from m_outer and not from the window, because before the window is shown its
// frame geometry does not include a frame yet. setWindowHeight() does the same with the width.
void Main::setWindowWidth(float twips)
{
    m_outer->setSize(QSize(ToPixels(twips, twipsPerPixel()), m_outer->size().height()));
}

void Main::setWindowHeight(float twips)
{
    m_outer->setSize(QSize(m_outer->size().width(), ToPixels(twips, twipsPerPixel())));
}

float Main::menuBarTwips() const
{
    // A menu bar too narrow for its titles wraps onto more rows, so its height depends on the
    // window's width. A negative result means there is no such height, and the size hint is used
    // instead.
    int h = menuBar()->heightForWidth(width());
    if (h < 0)
        h = menuBar()->sizeHint().height();
    return h * twipsPerPixel();
}

WindowTwips Main::windowTwips() const
{
    const float tpp = twipsPerPixel();
    WindowTwips w;
    w.outerWidth = frameGeometry().width() * tpp;
    w.outerHeight = frameGeometry().height() * tpp;
    w.clientWidth = width() * tpp;
    // The status bar is still included here; only the menu bar is taken off. A window 400 pixels
    // high with a 22 pixel menu bar gives 6000 - 330 = 5670 twips at 15 per pixel.
    w.clientHeight = height() * tpp - menuBarTwips();
    return w;
}

void Main::keepOnScreen()
{
    KeepOnScreen(this);
    // KeepOnScreen() may have moved the window behind m_outer's back, so the resulting place is
    // handed over to replace the earlier one.
    m_outer->setPlace(frameGeometry().topLeft());
}

// ---- layout ----

void Main::HeightChange()
{
    ::HeightChange(layout, windowTwips());
}
// The leading :: reaches the function from layout.h, which the member of the same name would
// otherwise hide. It changes numbers in `layout` only; widgets move when applyLayout() runs.
void Main::WidthChange()
{
    ::WidthChange(layout, windowTwips());
}

void Main::resizeRule()
{
    // A minimised window's size says nothing useful about the layout, so the last real one is kept
    // until changeEvent() sees the window come back.
    if (isMinimized())
        return;
    HeightChange();
    WidthChange();
    applyLayout();
    ListView1->viewport()->update();
    ListView2->viewport()->update();
}

// Copies `layout` to the widgets and leaves `layout` itself unchanged. Corrections for wide
// heading text touch the widget only, so each call starts again from the computed places.
void Main::applyLayout()
{
    const float tpp = twipsPerPixel();
    lblLocal->setGeometry(ToPixels(layout.lblLocal, tpp));
    lblLocalPath->setGeometry(ToPixels(layout.lblLocalPath, tpp));
    TView1->setGeometry(ToPixels(layout.TView1, tpp));
    picVertical->setGeometry(ToPixels(layout.picVertical, tpp));
    ListView1->setGeometry(ToPixels(layout.ListView1, tpp));
    picHorizontal->setGeometry(ToPixels(layout.picHorizontal, tpp));
    lblServer->setGeometry(ToPixels(layout.lblServer, tpp));
    lblServerPath->setGeometry(ToPixels(layout.lblServerPath, tpp));
    TView2->setGeometry(ToPixels(layout.TView2, tpp));
    ListView2->setGeometry(ToPixels(layout.ListView2, tpp));
    // The bold heading text can be wider in this desktop's font than at design: the path
    // then starts after it instead of running into it.
    for (const auto& [heading, path] :
         {std::pair{lblLocal, lblLocalPath}, std::pair{lblServer, lblServerPath}}) {
        const int textEnd =
            heading->x() + heading->fontMetrics().horizontalAdvance(heading->text()) + 2;
        if (path->x() < textEnd) {
            QRect r = path->geometry();
            // Moves the left edge and keeps the right one, so the path label gets narrower. With a
            // heading at x = 2 whose text is 60 pixels wide, the text ends at 64; a path starting
            // at 50 then starts at 64 and loses 14 pixels.
            r.setLeft(textEnd);
            path->setGeometry(r);
        }
    }
}

// The bar is clamped first, since WidthChange() works from its final place. Moving this bar
// changes no heights, so HeightChange() is not needed; releaseHorizontal() is the counterpart.
void Main::releaseVertical()
{
    ReleaseVertical(layout, windowTwips().outerWidth);
    WidthChange();
    applyLayout();
    ListView1->viewport()->update();
    ListView2->viewport()->update();
}

void Main::releaseHorizontal()
{
    ReleaseHorizontal(layout, windowTwips().outerHeight);
    HeightChange();
    applyLayout();
}

void Main::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    resizeRule();
}

void Main::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // Coming back from minimised may bring no resize event if the size is the same as before, so
    // the rule is run here as well.
    if (e->type() == QEvent::WindowStateChange && !isMinimized())
        resizeRule();
}

// Returning true ends the handling of the press. There is no test for the button, so each one
// opens the edit list; a disabled label lets the press pass to the base class.
bool Main::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == lblEditList && e->type() == QEvent::MouseButtonPress &&
        lblEditList->isEnabled()) {
        auto* me = static_cast<QMouseEvent*>(e);
        lblEditListPressed(me->globalPosition().toPoint());
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

// ---- About ----

void Main::zAbout_Click()
{
    if (IsFormLoaded(QStringLiteral("About")))
        return;
    // Set before the window is constructed, to mark it as opened from the menu; startUp() creates
    // its About window without setting it.
    zAbout->setChecked(true);
    auto* about = new About(*this);
    about->exec();
}

// ---- start and stop ----

void Main::startUp()
{
    auto* splash = new About(*this);
    splash->show();
    // The event loop is not yet serving paint events, so the splash is painted at once, before the
    // slower steps that follow.
    splash->repaint();
    lblServerPath->clear();
    picIcon->setFrameStyle(QFrame::NoFrame);
    // Shown at its normal place first, so that it has one to come back to.
    show();
    // Adds the maximised flag to the present state instead of replacing the other flags.
    if (m_startMaximised)
        setWindowState(windowState() | Qt::WindowMaximized);
    // The main window is where the user starts: it has the keyboard, not the log.
    raise();
    activateWindow();
    repaint();
    // The drives are loaded before the path is set, and the start path is whatever the local path
    // label holds at this point.
    panes().LoadDrives_Local();
    panes().SetPath_Local(lblLocalPath->text());
    tmrCombo->stop();
}

void Main::shutDown()
{
    if (m_shutDownDone)
        return;
    // Set before the work begins: if disconnecting or closing a window leads back here, the second
    // call returns at once.
    m_shutDownDone = true;
    session().cmdDisconnect_Click();
    SaveSettings();
    for (const char* name : {"About", "Add", "AOL", "CancelTransfer", "ConfirmReplaceFTP", "Edit",
                             "FTPCopy", "TransferSubs", "ServerLog"}) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->objectName() == QLatin1String(name))
                w->close();
    }
    // If closing the windows above made the log emit closedByUser, the pointer is already null and
    // this is skipped. Otherwise the log is hidden now and deleted from the event loop.
    if (!m_serverLog.isNull()) {
        m_serverLog->hide();
        m_serverLog->deleteLater();
        m_serverLog.clear();
    }
}

// A refused close leaves the window and the session as they were, and the user has to close again
// later. Once shutDown() has run, a close is accepted even while a call is waiting, and calling
// shutDown() again has no effect.
void Main::closeEvent(QCloseEvent* e)
{
    // While a server call is under way the window only waits (it is disabled): closing
    // it then would pull the session from under that call.
    if (NetWait::waiting() > 0 && !m_shutDownDone) {
        e->ignore();
        return;
    }
    shutDown();
    e->accept();
}

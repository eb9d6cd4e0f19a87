#pragma once
// The main window `Main`: the frame around the four views (connection strip, pane
// headings, splitter bars, menus, status bar), the site list and the settings file.
// The session lives in Session, the views' work in Panes.
#include "client/shell/layout.h"
#include "client/shell/sitetable.h"

#include <QComboBox>
#include <QMainWindow>
#include <QPointer>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;
class QTreeWidget;
class QAction;
class QMenu;
class SplitterBar;
class OuterGeometry;
class ServerLog;
class Session;
class Panes;
class Commands;
class Transfers;
class DragDrop;
class About;

// The site list box: tells when its drop-down opens and when an arrow key is released.
class SiteCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    bool popupOpen() const { return m_popupOpen; }
    // Called from dropDown when the focus went elsewhere: the list stays closed.
    void keepClosed() { m_keepClosed = true; }
    void showPopup() override;
    void hidePopup() override;

signals:
    void dropDown();
    void arrowReleased();

protected:
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    bool m_popupOpen = false;
    bool m_keepClosed = false;
};

class Main : public QMainWindow {
    Q_OBJECT
public:
    explicit Main(QWidget* parent = nullptr);
    ~Main() override;

    // Controls, named as the program names them (also their objectName).
    QPushButton* cmdDisconnect = nullptr;
    QPushButton* cmdConnect = nullptr;
    QLabel* picArrowR = nullptr;
    SiteCombo* cmb = nullptr;
    QLabel* lblSiteList = nullptr;
    QLabel* lblEditList = nullptr;
    QLabel* lblURLPrompt = nullptr;
    QLabel* lblUserIDPrompt = nullptr;
    QLabel* lblPasswordPrompt = nullptr;
    QLabel* lblURL = nullptr;
    QLabel* lblUserID = nullptr;
    QLabel* lblPassword = nullptr;
    QLabel* lblLocal = nullptr;
    QLabel* lblLocalPath = nullptr;
    QTreeWidget* TView1 = nullptr;
    SplitterBar* picVertical = nullptr;
    QTreeWidget* ListView1 = nullptr;
    SplitterBar* picHorizontal = nullptr;
    QLabel* lblServer = nullptr;
    QLabel* lblServerPath = nullptr;
    QTreeWidget* TView2 = nullptr;
    QTreeWidget* ListView2 = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanels[3] = {nullptr, nullptr, nullptr};
    // Beside panel 3 while on line: "Encrypted (TLS 1.3)" or "Not encrypted".
    QLabel* lblProtection = nullptr;

    // Hidden helpers of the panes, the clipboard and the transfers.
    QListWidget* lstClipBoard = nullptr;
    QListWidget* lstSubTree = nullptr;
    QLabel* picIcon = nullptr;

    QTimer* tmrTransfer = nullptr;
    QTimer* tmrRestoreLV1Selections = nullptr;
    QTimer* tmrRestoreLV2Selections = nullptr;
    QTimer* tmrTVDragScroll = nullptr;
    QTimer* tmrStayConnected = nullptr;
    QTimer* tmrLocalSubsPopup = nullptr;
    QTimer* tmrRemoteSubsPopup = nullptr;
    QTimer* tmrCombo = nullptr;

    // Menus.
    QMenu* zFile = nullptr;
    QAction* zClose = nullptr;
    QMenu* zView = nullptr;
    QAction* zServerLog = nullptr;
    QMenu* zSettings = nullptr;
    QAction* zConfirmUD = nullptr;
    QAction* zConfirmDelete = nullptr;
    QAction* zConfirmOW = nullptr;
    QAction* zToLCase = nullptr;
    QMenu* zHelp = nullptr;
    QAction* zAbout = nullptr;
    QMenu* zEditLocal = nullptr;
    QMenu* zEditRemote = nullptr;
    QMenu* zEditList = nullptr;
    QAction* zEditSelectedItem = nullptr;
    QAction* zRemoveSelectedItem = nullptr;
    QAction* zAddNewItem = nullptr;

    SiteTable sites;
    MainLayout layout;

    Session& session() { return *m_session; }
    Panes& panes() { return *m_panes; }
    Commands& commands() { return *m_commands; }
    Transfers& transfers() { return *m_transfers; }
    DragDrop& dragDrop() { return *m_dragDrop; }

    // The log window; created hidden at its design place when it does not exist.
    ServerLog& serverLog();
    bool serverLogExists() const { return !m_serverLog.isNull(); }
    // Appends the Internet library's last reply to the log.
    void LogLastReply();
    void setStatusMessage(const QString& text);

    // Window place and size in twips (outer: frame included).
    float twipsPerPixel() const;
    float windowLeft() const;
    float windowTop() const;
    float windowWidth() const;
    float windowHeight() const;
    void setWindowLeft(float twips);
    void setWindowTop(float twips);
    void setWindowWidth(float twips);
    void setWindowHeight(float twips);
    WindowTwips windowTwips() const;
    // Brings a window saved far off the screen back onto it.
    void keepOnScreen();

    // Layout: the two procedures and the resize rule.
    void HeightChange();
    void WidthChange();
    void resizeRule();
    // Puts every framed control where `layout` says.
    void applyLayout();
    void releaseVertical();
    void releaseHorizontal();

    // Settings file.
    void LoadSettings();
    void SaveSettings();

    // Site list.
    bool placeholderShown() const;
    void refreshSiteLabels();
    // The labels from the entry at row (the one highlighted while the list is open).
    void refreshSiteLabels(int row);
    void cmbDropDown();
    void lblEditListPressed(const QPoint& globalPos);
    void enableSiteListItems();
    void AddNewItem();
    void EditSelectedItem();
    void RemoveSelectedItem();

    // Help > About.
    void zAbout_Click();

    // Start-up steps 9 to 14 (the main window's part of the sequence).
    void startUp();
    // Shutdown sequence, also run by the close box and File > Close.
    void shutDown();
    bool shutDownDone() const { return m_shutDownDone; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildControls(QWidget* client);
    void buildMenus();
    void buildTimers();
    float menuBarTwips() const;

    std::unique_ptr<Session> m_session;
    std::unique_ptr<Panes> m_panes;
    // The popup menus and the commands on one side; they go before the panes.
    std::unique_ptr<Commands> m_commands;
    // The upload and download commands and the wait on the engine.
    std::unique_ptr<Transfers> m_transfers;
    // Drag and drop between the views, and drops from the desktop.
    std::unique_ptr<DragDrop> m_dragDrop;
    QPointer<ServerLog> m_serverLog;
    QTimer* m_clock = nullptr;
    // The outer place and size, kept through the frame's arrival.
    OuterGeometry* m_outer = nullptr;
    bool m_shutDownDone = false;
    // Says once per run why the password key cannot be used, when it cannot.
    void tellKeyProblem();
    bool m_keyProblemTold = false;
    // The window was maximised when the program last ended.
    bool m_startMaximised = false;
};

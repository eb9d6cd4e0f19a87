#pragma once
// The AOL helper: fills the open site dialog for an AOL member's personal FTP space
// from the member's screen name.
#include <QDialog>

class Main;
class QLineEdit;
class QPushButton;
class SiteDialog;

class AOL : public QDialog {
    Q_OBJECT
public:
    explicit AOL(Main& main);

    QLineEdit* txtScreenName = nullptr;
    QPushButton* cmd[2] = {nullptr, nullptr}; // 0 Cancel, 1 OK

    void cmdOK_Click();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    SiteDialog* m_site = nullptr;
};

// The site dialog the AOL helper fills: the first open "Add", else the first "Edit".
SiteDialog* FindSiteDialog();

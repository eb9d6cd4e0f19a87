#pragma once
// The site dialogs: Add ("Add Site") and Edit ("Edit Site") share their controls,
// typing rules and checks; they differ in what their button does.
#include <QDialog>

class Main;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;

class SiteDialog : public QDialog {
    Q_OBJECT
public:
    QLineEdit* txtSiteName = nullptr;
    QLineEdit* txtURL = nullptr;
    QLineEdit* txtDirectory = nullptr;
    QLineEdit* txtUserID = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLabel* lblUnix = nullptr;
    QLabel* lblAOL = nullptr;
    QGroupBox* fraLogIn = nullptr;
    QRadioButton* opt[2] = {nullptr, nullptr};
    // "Security": the one row below the designed controls.
    QLabel* lblSecurity = nullptr;
    QComboBox* cmbSecurity = nullptr;
    // "Protocol": FTP or SFTP, below it.
    QLabel* lblProtocol = nullptr;
    QComboBox* cmbProtocol = nullptr;
    QPushButton* cmdCancel = nullptr;
    // cmdSave in Add, cmdOK in Edit.
    QPushButton* cmdDefault = nullptr;

    // The option's effect: 0 "User" enables the account boxes, 1 "Anonymous" greys them.
    void optClick(int index);
    // The button's work (Save or OK); false when a check refused it.
    virtual bool accept_Click() = 0;
    // "If AOL".
    virtual void lblAOL_Click() = 0;

protected:
    SiteDialog(Main& main, const char* formName, const QString& caption,
               const QString& buttonText, const char* buttonName);
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

    // The checks both dialogs make; exceptRow is the entry being edited (-1: none).
    bool checkEntries(int exceptRow);
    bool userSelected() const;
    void placeUnderSiteList();

    Main& m_main;
    bool m_loading = true;

private:
    void removeBlanks(QLineEdit* box);
    void directoryChanged();
    void protocolChanged();
};

class Add : public SiteDialog {
    Q_OBJECT
public:
    explicit Add(Main& main);
    bool accept_Click() override;
    void lblAOL_Click() override;
};

class Edit : public SiteDialog {
    Q_OBJECT
public:
    explicit Edit(Main& main);
    bool accept_Click() override;
    void lblAOL_Click() override;
};

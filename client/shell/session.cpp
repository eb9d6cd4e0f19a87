#include "client/shell/session.h"

#include "client/panes/panes.h"
#include "client/panes/panetexts.h"
#include "client/panes/remotetree.h"
#include "client/shell/certificate.h"
#include "client/shell/serverkey.h"
#include "client/shell/cleartext.h"
#include "client/shell/mainwindow.h"
#include "client/shell/serverlog.h"
#include "client/shell/serverquestions.h"
#include "client/shell/texts.h"
#include "common/errortext.h"
#include "common/paths.h"
#include "inet/lastreply.h"
#include "inet/loader.h"
#include "inet/siteprotocol.h"
#include "inet/sitesecurity.h"
#include "platform/busyguard.h"
#include "platform/netwait.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>

namespace {

// The library's line on the session's encryption ("The session is encrypted: TLSv1.3,
// cipher ..." or "The session is not encrypted: ..."), with its line end.
QString SecurityLine(const std::string& replies)
{
    const std::string lead = "The session is ";
    for (size_t start = 0; start < replies.size();) {
        size_t end = replies.find('\n', start);
        end = end == std::string::npos ? replies.size() : end + 1;
        if (replies.compare(start, lead.size(), lead) == 0)
            return QString::fromStdString(replies.substr(start, end - start));
        start = end;
    }
    return {};
}

// "TLSv1.3" of the library's line as users read it: "TLS 1.3".
QString VersionText(QString version)
{
    // "SSH" (an SFTP site) reads as it stands.
    if (version.startsWith(QLatin1String("TLSv")))
        version.replace(0, 4, QStringLiteral("TLS "));
    return version;
}

} // namespace

Session::Protection Session::ProtectionOf(const std::string& replies)
{
    Protection p;
    const QString line = SecurityLine(replies).trimmed();
    const QString lead = QStringLiteral("The session is encrypted: ");
    if (!line.startsWith(lead))
        return p;
    p.encrypted = true;
    QString rest = line.mid(lead.size());
    if (rest.endsWith(QLatin1Char('.')))
        rest.chop(1);
    const int comma = rest.indexOf(QLatin1String(", cipher "));
    p.version = VersionText(comma < 0 ? rest : rest.left(comma));
    if (comma >= 0)
        p.cipher = rest.mid(comma + 9);
    return p;
}

Session::Session(Main& main) : m_main(main) {}

Session::~Session()
{
    NetWait::DirectScope direct;
    InternetCloseHandle(ConnectionHandle);
    InternetCloseHandle(SessionHandle);
}

void Session::Connect()
{
    Main& m = m_main;
    const int row = m.cmb->currentIndex();
    // No selection (a settings file that named none) or the placeholder: there is no
    // row to take the host and the account from.
    if (row < 0 || m.placeholderShown() || m.sites.at(Name, row).isEmpty()) {
        MsgBox::exclaim(SiteListTexts::SelectToConnect, MainTexts::Title);
        return;
    }
    BusyGuard busy(&m);
    m.TView2->clear();
    // Esc abandons a connect that has not finished: closing the session ends the
    // log-in under way, and the connect ends off line without a failure message.
    bool abandoned = false;
    NetWait::EscapeScope escape([this, &abandoned] {
        if (abandoned || ConnectionHandle)
            return;
        abandoned = true;
        InternetCloseHandle(SessionHandle);
        SessionHandle = nullptr;
    });

    const std::string agent = m.cmb->itemText(row).toStdString();
    SessionHandle = InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, "", "",
                                  INTERNET_FLAG_NO_CACHE_WRITE);
    m.LogLastReply();
    if (!SessionHandle) {
        MsgBox::exclaim(SessionTexts::InternetFailed, SessionTexts::ProgramTitle);
        MsgBox::show(SessionTexts::InternetFailed2, MsgBox::OK, MsgBox::NoIcon,
                     SessionTexts::ErrorTitle);
    } else {
        // An SFTP site's name begins with "sftp://", which is all the library needs.
        const std::string url =
            SiteServerName(m.sites.at(URL, row).toStdString(), m.sites.protocol(row));
        const std::string user = m.sites.at(UserID, row).toStdString();
        const std::string password = m.sites.at(Password, row).toStdString();
        // A server's idle time-out between two of the user's commands costs a new
        // log-in, not the session.
        DWORD flags = SecurityFlags(m.sites.security(row)) | INTERNET_FLAG_RECONNECT_IDLE;
        // Each attempt leaves its error and the server's reply for the questions below,
        // and its reply in the log.
        DWORD error = ERROR_SUCCESS;
        std::string reply;
        auto connectOnce = [&] {
            ConnectionHandle =
                InternetConnectA(SessionHandle, url.c_str(), INTERNET_DEFAULT_FTP_PORT,
                                 user.c_str(), password.c_str(), INTERNET_SERVICE_FTP, flags, 0);
            error = GetLastError();
            reply = LastReply();
            m.LogLastReply();
        };
        connectOnce();
        // A certificate the system does not trust: the user judges it, and what the user
        // trusts is tried once more. Nothing is trusted without the question.
        CertificateReport certificate;
        bool declined = false;
        if (!ConnectionHandle && !abandoned && error == ERROR_INTERNET_INVALID_CA &&
            ReportFromText(reply, certificate)) {
            declined = !AskAboutCertificate(nullptr, certificate);
            if (!declined && SessionHandle) {
                connectOnce();
            }
        }
        // The same for an SFTP server's host key that no known_hosts file holds.
        HostKeyReport hostKey;
        if (!ConnectionHandle && !abandoned && error == ERROR_INTERNET_SERVER_KEY_UNKNOWN &&
            HostKeyReportFromText(reply, hostKey)) {
            declined = !AskAboutServerKey(nullptr, hostKey);
            if (!declined && SessionHandle) {
                connectOnce();
            }
        }
        // A distant server that does not offer TLS: nothing was sent yet, and the password
        // goes in clear text only once the user has said so.
        bool clearDeclined = false;
        if (!ConnectionHandle && !abandoned && !declined && error == ERROR_FTP_CLEAR_TEXT_LOGIN) {
            const ClearTextQuestion::Answer answer = AskAboutClearText(nullptr);
            clearDeclined = answer == ClearTextQuestion::Cancel;
            if (answer == ClearTextQuestion::Always) {
                m.sites.security(row) = SecurityNone;
                m.SaveSettings();
            }
            if (!clearDeclined && SessionHandle) {
                flags = SecurityFlags(SecurityNone);
                connectOnce();
            }
        }
        // An encrypted key of ~/.ssh that the server takes: its passphrase, asked once in
        // the run and kept in this process's memory only, never stored.
        bool passphraseDeclined = false;
        const std::string keyLead = "SSH key needing its passphrase: ";
        if (!ConnectionHandle && !abandoned && !declined &&
            error == ERROR_INTERNET_KEY_PASSPHRASE_NEEDED && reply.find(keyLead) != std::string::npos) {
            std::string keyFile = reply.substr(reply.find(keyLead) + keyLead.size());
            keyFile = keyFile.substr(0, keyFile.find_first_of("\r\n"));
            bool given = false;
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
            QString phrase = QInputDialog::getText(
                nullptr, SessionTexts::PassphraseTitle,
                SessionTexts::PassphrasePrompt(QString::fromStdString(keyFile)),
                QLineEdit::Password, QString(), &given);
            QGuiApplication::restoreOverrideCursor();
            passphraseDeclined = !given || phrase.isEmpty();
            if (!passphraseDeclined && SessionHandle) {
                std::string bytes = phrase.toStdString();
                SetKeyPassphrase(keyFile.c_str(), bytes.c_str());
                std::erase_if(m_keyPassphrases,
                              [&](const KeyPassphrase& k) { return k.keyFile == keyFile; });
                m_keyPassphrases.push_back({keyFile, bytes});
                std::fill(bytes.begin(), bytes.end(), '\0');
                phrase.fill(QLatin1Char(' '));
                connectOnce();
            }
        }
        // Keyboard-interactive questions that the stored password could not answer: the
        // user answers them, and the library keeps the answers for this run's log-ins to
        // the same questions (a server may ask several rounds, one after the other).
        bool questionsDeclined = false;
        KeyboardRound round;
        std::vector<std::string> givenNow;
        for (int asked = 0; asked < 8 && !ConnectionHandle && !abandoned && !declined &&
                            !passphraseDeclined && SessionHandle &&
                            error == ERROR_INTERNET_KEYBOARD_QUESTIONS &&
                            KeyboardRoundFromText(reply, round);
             ++asked) {
            std::vector<std::string> answers;
            if (!AskServerQuestions(nullptr, round, QString::fromStdString(password), answers)) {
                questionsDeclined = true;
                break;
            }
            const std::string described = KeyboardRoundText(round);
            KeyboardAnswers given{described, JoinKeyboardAnswers(answers)};
            for (std::string& a : answers)
                std::fill(a.begin(), a.end(), '\0');
            if (!SessionHandle)
                break;
            SetKeyboardAnswers(described.c_str(), given.answers.data(),
                               static_cast<DWORD>(given.answers.size()));
            std::erase_if(m_keyboardAnswers,
                          [&](const KeyboardAnswers& a) { return a.round == described; });
            m_keyboardAnswers.push_back(std::move(given));
            givenNow.push_back(described);
            connectOnce();
        }
        // Answers given to a connect that did not log in are not handed to the engine.
        if (!ConnectionHandle)
            std::erase_if(m_keyboardAnswers, [&](const KeyboardAnswers& a) {
                return std::find(givenNow.begin(), givenNow.end(), a.round) != givenNow.end();
            });
        if (!ConnectionHandle && questionsDeclined) {
            m.serverLog().insertReply(SessionTexts::QuestionsDeclined);
        } else if (!ConnectionHandle && passphraseDeclined) {
            m.serverLog().insertReply(SessionTexts::PassphraseDeclined);
        } else if (!ConnectionHandle && clearDeclined) {
            m.serverLog().insertReply(ClearTextTexts::Declined);
        } else if (!ConnectionHandle && declined) {
            m.serverLog().insertReply(hostKey.key.empty() ? SessionTexts::CertificateDeclined
                                                          : SessionTexts::ServerKeyDeclined);
        } else if (!ConnectionHandle && abandoned) {
            m.serverLog().insertReply(SessionTexts::Abandoned);
        } else if (!ConnectionHandle) {
            MsgBox::show(WithCause(SessionTexts::ServerFailed(m.sites.at(URL, row)), error, reply),
                         MsgBox::OK, MsgBox::NoIcon, SessionTexts::ErrorTitle);
        } else {
            m_protection = ProtectionOf(reply);
            // What the engine is asked for on this session's jobs: never less than the
            // session itself, and clear text only where the user allowed it.
            const std::string site = SecurityValue(m.sites.security(row));
            m_jobSecurity = m_protection.encrypted || site == SecurityRequired ? SecurityRequired
                            : flags == SecurityFlags(SecurityNone)           ? SecurityNone
                                                                              : SecurityIfOffered;
            SetConnectionState(true);
            // The log begins anew on line; whether the session is encrypted, and how,
            // stays in it.
            const QString security = SecurityLine(reply);
            if (!security.isEmpty())
                m.serverLog().insertReply(security);
            char buffer[MAX_PATH + 1] = {};
            DWORD length = MAX_PATH;
            if (!FtpGetCurrentDirectoryA(ConnectionHandle, buffer, &length))
                buffer[0] = '\0';
            m.LogLastReply();
            buffer[MAX_PATH] = '\0';
            // An unreadable current folder leaves R empty; the server's root is the
            // sound choice then, since every path the panes build is absolute. The
            // broken text is never used as a path.
            QString R = NameText(std::string(buffer, strnlen(buffer, MAX_PATH)));
            if (R.isEmpty() || !R.startsWith(QLatin1Char('/'))) {
                R = QStringLiteral("/");
                if (!lost())
                    m.serverLog().insertReply(SessionTexts::RootFallback);
            }
            // The look-ahead's own connections log in to the same site, with the same
            // protection, as the folders ask for them.
            m.panes().remoteTree().BeginSession(
                {SessionHandle, url, user, password, flags, LookAheadConnections()});
            QTreeWidgetItem* root = m.panes().AddRoot_Remote(R, m.sites.at(URL, row));
            m.lblServerPath->setText(R);
            m.panes().LoadSubs_Remote(root);
            if (root)
                root->setExpanded(true);
            QString start = m.sites.at(RemotePath, row);
            if (start.isEmpty() || start == SiteDialogTexts::None)
                start = R;
            m.panes().SetPath_Remote(start);
            return;
        }
    }
    InternetCloseHandle(SessionHandle);
    SessionHandle = nullptr;
    SetConnectionState(false);
}

void Session::cmdDisconnect_Click()
{
    InternetCloseHandle(ConnectionHandle);
    InternetCloseHandle(SessionHandle);
    ConnectionHandle = nullptr;
    SessionHandle = nullptr;
    SetConnectionState(false);
}

void Session::SetConnectionState(bool onLine)
{
    Main& m = m_main;
    m_onLine = onLine;
    ++m_generation;
    m_lostCause.clear();
    m.cmdConnect->setEnabled(!onLine);
    m.cmdDisconnect->setEnabled(onLine);
    m.zEditRemote->setEnabled(onLine);
    if (onLine)
        m.tmrStayConnected->start();
    else
        m.tmrStayConnected->stop();
    m.cmb->setEnabled(!onLine);
    m.lblEditList->setEnabled(!onLine);
    if (onLine) {
        m.serverLog().clearLog();
        m.StatusPanels[2]->setText(MainTexts::OnLine);
        m.lblProtection->setText(m_protection.encrypted
                                     ? SessionTexts::Encrypted(m_protection.version)
                                     : SessionTexts::NotEncrypted);
        m.lblProtection->setToolTip(m_protection.encrypted
                                        ? SessionTexts::CipherTip(m_protection.cipher)
                                        : SessionTexts::NotEncryptedTip);
        m.lblProtection->show();
        return;
    }
    m_protection = {};
    m_jobSecurity.clear();
    m.lblProtection->clear();
    m.lblProtection->setToolTip({});
    m.lblProtection->hide();
    if (m.lblServerPath->text() != SessionTexts::NotConnected) {
        const QString path = m.lblServerPath->text();
        const int row = m.cmb->currentIndex();
        if (!path.isEmpty() && row >= 0 && m.sites.validRow(row) && !m.placeholderShown())
            m.sites.at(RemotePath, row) = path;
        m.lblServerPath->setText(SessionTexts::NotConnected);
    }
    // The look-ahead's connections go with the session's, and so do its listings.
    m.panes().remoteTree().EndSession();
    m.TView2->clear();
    m.ListView2->clear();
    if (PaneTexts::TellsOfServer(m.StatusPanels[1]->text()))
        m.setStatusMessage(QString());
    m.StatusPanels[2]->setText(MainTexts::OffLine);
}

bool Session::ProbeAlive(bool gotHandle, DWORD error)
{
    if (gotHandle)
        return error == 0 || error == ERROR_NO_MORE_FILES ||
               error == ERROR_FTP_TRANSFER_IN_PROGRESS || error == 65535;
    return error == ERROR_NO_MORE_FILES;
}

void Session::StayConnected()
{
    Main& m = m_main;
    // Inside a call that waits on the server the connection is busy: the call itself
    // finds out whether it still works, and its failure ends the session.
    if (CallAside())
        return;
    const std::string pattern =
        JoinPath_Remote(NameBytes(m.lblServerPath->text()), "*.*");
    WIN32_FIND_DATAA found{};
    HINTERNET find = FtpFindFirstFileA(ConnectionHandle, pattern.c_str(), &found,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    const DWORD error = GetLastError();
    InternetCloseHandle(find);
    if (ProbeAlive(find != nullptr, error))
        return;
    MsgBox::exclaim(WithCause(SessionTexts::LostConnection, error, LastReply()),
                    SessionTexts::LostTitle);
    cmdDisconnect_Click();
}

bool Session::ConnectionBroken(DWORD error, const std::string& lastReply)
{
    switch (error) {
    case ERROR_INTERNET_TIMEOUT:
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
    case ERROR_FTP_DROPPED:
    case ERROR_INTERNET_BAD_REPLY:
    case ERROR_INTERNET_OPERATION_CANCELLED:
        return true;
    case ERROR_INTERNET_EXTENDED_ERROR: {
        // The last reply of the call is the one that failed it.
        size_t end = lastReply.find_last_not_of("\r\n");
        if (end == std::string::npos)
            return false;
        size_t start = lastReply.rfind('\n', end);
        start = start == std::string::npos ? 0 : start + 1;
        return lastReply.compare(start, 3, "421") == 0;
    }
    default:
        return false;
    }
}

void Session::NoteCallResult(DWORD error, const std::string& lastReply)
{
    if (!m_onLine || lost() || !ConnectionBroken(error, lastReply))
        return;
    m_lostCause = WithCause(SessionTexts::LostConnection, error, lastReply);
    // The operation that met the failure runs to its end first (its further calls fail
    // at once); only then is the session ended, so no view is torn down under it.
    QTimer::singleShot(0, &m_main, [this] { lostConnection(); });
}

void Session::lostConnection()
{
    if (!m_onLine || !lost())
        return;
    if (BusyGuard::active() > 0) {
        QTimer::singleShot(20, &m_main, [this] { lostConnection(); });
        return;
    }
    const QString text = m_lostCause;
    MsgBox::exclaim(text, SessionTexts::LostTitle, &m_main);
    cmdDisconnect_Click();
}

QString Session::WithCause(const QString& text, DWORD error, const std::string& lastReply)
{
    QString cause = QString::fromStdString(ErrorBoxText(error, FinalReply(lastReply)));
    cause.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text + QStringLiteral("\r\r") + cause;
}

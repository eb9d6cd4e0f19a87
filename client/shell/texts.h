/*
 * Keeps the client's wording in shared inline constants, with small functions for the texts that
 * are built around a name, a URL, a key file or a version. Two limits are written into their
 * messages from the constants themselves, so number and message change together. The texts are not
 * all free to change: the site dialogs' captions also serve as search keys for the layout code,
 * and some texts carry leading or trailing spaces, or a final CR LF, because they are joined to
 * others.
 */
#pragma once
// The system's own texts, one namespace per window, so that tests compare against
// the same words the windows show. CR inside a text is a line break.
#include "common/protect.h"

#include <QString>

// A plain char pointer can be constexpr, which a QString constant here is not; code that joins it
// to a QString has to convert it.
constexpr const char* AppVersion = "1.00";

namespace MainTexts {
inline const QString Caption = QStringLiteral("Skerrow FTP");
inline const QString Title = QStringLiteral("Skerrow FTP");
// StartClient shows this when it cannot acquire the instance for its program folder, so a copy
// running from a different folder does not bring it up.
inline const QString AlreadyRunning = QStringLiteral("Skerrow FTP is already running");
inline const QString NoLibraryTitle = QStringLiteral("Can't Transfer Files");
// Followed by the folder, then NoLibraryAfter.
inline const QString NoLibraryBefore = QStringLiteral("libskwinet.so is not found in your ");
// The leading space separates it from the folder: with /usr/lib the message reads "found in your
// /usr/lib folder." and the advice starts on a new line.
inline const QString NoLibraryAfter = QStringLiteral(" folder.\rReinstall Skerrow FTP.");

inline const QString Disconnect = QStringLiteral("Disconnect");
inline const QString Connect = QStringLiteral("Connect");
inline const QString SiteListLabel = QStringLiteral("Site List -");
inline const QString EditLabel = QStringLiteral("edit");
inline const QString URLPrompt = QStringLiteral("URL -");
inline const QString UserIDPrompt = QStringLiteral("User ID -");
inline const QString PasswordPrompt = QStringLiteral("Password -");
// The leading space belongs to the text here and in Server; trimming it changes what is shown and
// what a comparison expects.
inline const QString Local = QStringLiteral(" Local:");
inline const QString Server = QStringLiteral(" Server:");
inline const QString FileNameColumn = QStringLiteral("File Name");
inline const QString SizeColumn = QStringLiteral("Size ");
inline const QString DateColumn = QStringLiteral("Date");

// In a menu text, & is not shown but makes the next letter the keyboard mnemonic: F here, O in
// "Cl&ose". A literal ampersand would have to be written &&.
inline const QString FileMenu = QStringLiteral("&File");
inline const QString CloseItem = QStringLiteral("Cl&ose");
inline const QString ViewMenu = QStringLiteral("View");
inline const QString ServerLogItem = QStringLiteral("Server Log Window");
inline const QString SettingsMenu = QStringLiteral("&Settings");
// This item and the next two use C, D and O. Keep the letters different within one menu, or a key
// no longer picks a single item.
inline const QString ConfirmUD = QStringLiteral("&Confirm Before Upload, Download");
inline const QString ConfirmDelete = QStringLiteral("Confirm Before &Delete");
inline const QString ConfirmOW = QStringLiteral("Confirm Before &Overwriting File");
inline const QString ToLCase = QStringLiteral("Upload File Name Characters As Lower Case");
inline const QString HelpMenu = QStringLiteral("&Help");
inline const QString AboutItem = QStringLiteral("&About");
inline const QString EditLocalMenu = QStringLiteral("&Edit (Local)");
inline const QString EditRemoteMenu = QStringLiteral("Edit (Remote)");

inline const QString OffLine = QStringLiteral("Off Line");
inline const QString OnLine = QStringLiteral("On Line");
} // namespace MainTexts

namespace SiteListTexts {
inline const QString Placeholder = QStringLiteral("Empty - Click here to add");
// A fixed eight asterisks, whatever the length of the password.
inline const QString PasswordMask = QStringLiteral("********");
inline const QString Menu = QStringLiteral("Site List");
inline const QString EditItem = QStringLiteral("Edit Selected Item...");
inline const QString RemoveItem = QStringLiteral("Remove Selected Item...");
inline const QString AddItem = QStringLiteral("Add New Item...");
inline const QString ErrorTitle = QStringLiteral("Error");
inline const QString NothingToRemove = QStringLiteral("Nothing to remove");
inline const QString SelectToRemove = QStringLiteral("Select item to remove");
inline const QString RemoveTitle = QStringLiteral("Remove?");
// "Remove " + name + "?"
inline QString RemoveQuestion(const QString& name)
{
    // Joined with + rather than filled in by arg(), so a site name that happens to contain "%1"
    // appears exactly as it was typed.
    return QStringLiteral("Remove ") + name + QStringLiteral("?");
}
// The 50 is typed into the text and does not follow SiteTable::Sites; whoever changes that
// constant must change this sentence too.
inline const QString ListFull =
    QStringLiteral("The Site List is full: it holds 50 sites.\rRemove a site to add a new one.");
inline const QString SelectToEdit = QStringLiteral("Select item to edit");
inline const QString SelectToConnect = QStringLiteral("Select a site to connect to");
} // namespace SiteListTexts

// The longest site name: the settings file reads a value back into 999 characters,
// and a name cut there would no longer be the name saved.
constexpr int SiteNameLimit = 200;

namespace SiteDialogTexts {
inline const QString AddCaption = QStringLiteral("Add Site");
inline const QString EditCaption = QStringLiteral("Edit Site");
// KeepTextsApart finds the labels by comparing their text with SiteName, URL, StartingDirectory,
// Optional, UserID and Password. A label must therefore be made from the same constant, and no two
// labels with the same parent may share a text, since the first match wins. A label with another
// text is not found and stays where it was placed.
inline const QString SiteName = QStringLiteral("Site Name");
inline const QString URL = QStringLiteral("URL");
inline const QString StartingDirectory = QStringLiteral("Starting Directory");
inline const QString Optional = QStringLiteral("(optional)");
inline const QString Unix = QStringLiteral("For Unix only - backslashes not allowed");
inline const QString LogInAs = QStringLiteral("Log In As... ");
inline const QString User = QStringLiteral("User");
inline const QString Anonymous = QStringLiteral("Anonymous");
inline const QString UserID = QStringLiteral("User ID");
inline const QString Password = QStringLiteral("Password");
inline const QString IfAOL = QStringLiteral("If AOL");
inline const QString Security = QStringLiteral("Security");
inline const QString Protocol = QStringLiteral("Protocol");
inline const QString Cancel = QStringLiteral("Cancel");
inline const QString Save = QStringLiteral("Save");
inline const QString OK = QStringLiteral("OK");
inline const QString ErrorTitle = QStringLiteral("Error");
inline const QString EntriesMissing = QStringLiteral("Entries missing");
inline QString NotUnique(const QString& name)
{
    // The name must come first because the sentence speaks of "the above site name"; the two CRs
    // leave an empty line between them.
    return name + QStringLiteral("\r\rThe above site name is already is in the Site List.\r"
                                 "Enter a unique name.");
}
inline const QString NoSpaces = QStringLiteral("No Spaces allowed in URL");
// The limit is filled in once, when the constant is initialised, so the text reads "at most 200
// characters" and follows SiteNameLimit.
inline const QString NameTooLong =
    QStringLiteral("The site name is too long.\rEnter a name of at most %1 characters.")
        .arg(SiteNameLimit);
// This limit counts bytes, while the one for names counts characters: in UTF-8 ten letters "é"
// take 20 bytes, so a password with accented letters reaches it sooner than its length suggests.
inline const QString PasswordTooLong =
    QStringLiteral("The password is too long.\rEnter a password of at most %1 bytes "
                   "(a letter outside A to Z takes two or more).")
        .arg(MaxStoredPasswordBytes);
inline const QString None = QStringLiteral("none");
} // namespace SiteDialogTexts

namespace AOLTexts {
inline const QString Caption = QStringLiteral("AOL Site");
inline const QString ScreenName = QStringLiteral("AOL screen name...");
inline const QString Cancel = QStringLiteral("Cancel");
inline const QString OK = QStringLiteral("OK");
// The FTP server of AOL members' personal pages and the domain of their mail addresses.
inline const QString AolMembersHost = QStringLiteral("members.aol.com");
inline const QString AolMailDomain = QStringLiteral("aol.com");
} // namespace AOLTexts

namespace SessionTexts {
inline const QString ProgramTitle = QStringLiteral("SkerrowFTP");
inline const QString ErrorTitle = QStringLiteral("Error");
inline const QString InternetFailed = QStringLiteral("Connection to Internet failed!");
// Unlike InternetFailed, it ends with CR LF and so forms a complete line when added to running
// text.
inline const QString InternetFailed2 = QStringLiteral("Connection to Internet failed.\r\n");
inline QString ServerFailed(const QString& url)
{
    // The URL stands first because cause 1 refers to "the above URL". The spaces at the start of
    // the lines set the continuation lines under the text of their item, so they need a display
    // that keeps them.
    return url + QStringLiteral(
                     "\r\rConnection to server failed.\r\rPossible causes...\r"
                     "   1) Make sure you typed the above URL correctly.\r"
                     "   2) Make sure you have an Internet connection.\r"
                     "       If you don't have an 'always on' broadband Internet\r"
                     "       connection, log on to your Internet Service Provider.\r"
                     "   3) An invalid User ID or password may also cause this.");
}
inline const QString NotConnected = QStringLiteral("Not connected to web site...");
inline const QString LostConnection = QStringLiteral("Lost connection");
inline const QString LostTitle = QStringLiteral("Skerrow FTP");
// Into the server log when the user pressed Esc during a connect.
inline const QString Abandoned = QStringLiteral("Connect abandoned.\r\n");
// This text and the other declined texts below each name the one question that was refused, which
// tells the user why no connection exists; each ends with CR LF as a line of its own.
inline const QString CertificateDeclined =
    QStringLiteral("The server's certificate was not trusted; the connection was not made.\r\n");
inline const QString PassphraseTitle = QStringLiteral("Key Passphrase");
inline QString PassphrasePrompt(const QString& keyFile)
{
    // Breaks its lines with LF where most multi-line texts here use CR, so it needs no conversion
    // before a Qt label shows it. The single arg() call does not look at the inserted path again,
    // so a "%1" in a file name stays as it is.
    return QStringLiteral("The server takes your key %1, which needs its passphrase.\n"
                          "Passphrase (kept until Skerrow FTP closes, never saved):")
        .arg(keyFile);
}
inline const QString PassphraseDeclined =
    QStringLiteral("No passphrase was given for the key; the connection was not made.\r\n");
inline const QString QuestionsDeclined =
    QStringLiteral("The server's questions were not answered; the connection was not made.\r\n");
inline const QString ServerKeyDeclined =
    QStringLiteral("The server's host key was not trusted; the connection was not made.\r\n");
// Into the server log when the log-in folder cannot be read from the server's reply.
inline const QString RootFallback = QStringLiteral(
    "The server's current folder could not be read from its reply; the root \"/\" is used.\r\n");
// The session's protection, beside "On Line" in the status bar.
inline QString Encrypted(const QString& version)
{
    // An unknown version leaves out the brackets: an empty string gives "Encrypted", "TLSv1.3"
    // gives "Encrypted (TLSv1.3)".
    return version.isEmpty() ? QStringLiteral("Encrypted")
                             : QStringLiteral("Encrypted (%1)").arg(version);
}
inline const QString NotEncrypted = QStringLiteral("Not encrypted");
inline QString CipherTip(const QString& cipher)
{
    // An empty cipher name gives "Cipher: unknown", so the tip never ends at the colon.
    return QStringLiteral("Cipher: %1").arg(cipher.isEmpty() ? QStringLiteral("unknown") : cipher);
}
inline const QString NotEncryptedTip =
    QStringLiteral("The password and the files cross the network in clear text.");
} // namespace SessionTexts

namespace ServerLogTexts {
inline const QString Caption = QStringLiteral("Server Log");
}

namespace AboutTexts {
inline const QString Caption = QStringLiteral("Skerrow FTP");
inline const QString ProgramName = QStringLiteral("Skerrow FTP");
// The trailing space lets a version follow directly: with AppVersion it makes "Version 1.00".
inline const QString VersionPrefix = QStringLiteral("Version ");
inline const QString Click = QStringLiteral("click anywhere to close");
} // namespace AboutTexts

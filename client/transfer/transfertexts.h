#pragma once
// The texts of the transfer commands and of the Cancel window, in one place so that
// tests compare the same words.
#include <QString>

namespace TransferTexts {
inline const QString Title = QStringLiteral("Skerrow FTP");
inline const QString Cancel = QStringLiteral("Cancel");
// The engine's program file in the program folder.
inline const QString EngineProgram = QStringLiteral("Transfer");
// After the file name and two line breaks.
inline const QString Incomplete = QStringLiteral("Incomplete transfer\r\nTransfer again");
inline QString IncompleteMessage(const QString& name)
{
    return name + QStringLiteral("\r\n\r\n") + Incomplete;
}
// A job whose command line would pass the system's limit on one argument.
inline const QString TooManyFiles =
    QStringLiteral("Too many files are selected for one transfer.\rSelect fewer files and "
                   "transfer them in several steps.");
} // namespace TransferTexts

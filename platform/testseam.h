#pragma once
// TEST SEAM, used only by tests that start one of the programs (the engine, the setup,
// the uninstaller, the clean-up program) as a separate process and cannot reach into
// it. When SKW_TEST_SEAM names a folder the program
//  - records each message box, each replace question and its window's state at the
//    points where it waits for the user, one line each, in <folder>/record;
//  - takes the user's answers at those points, in order, from <folder>/answers; a
//    message box takes a line "Box:Yes" (No, OK, Cancel ...) and answers OK without one.
// Without the variable none of this is active and the windows behave as usual.
#include <QMap>
#include <QString>
#include <optional>

namespace TestSeam {

bool active();
// Reads the variable, installs the message-box hook that records and answers OK.
void install();
// Appends "kind\tkey=value\t..." to the record; tabs and line breaks are escaped.
void record(const QString& kind, const QMap<QString, QString>& fields);
// The next answer; none when the file has no more lines. Answers with a prefix
// ("Running:Esc") are only handed out to the caller that asks for that prefix.
std::optional<QString> nextAnswer(const QString& prefix = QString());

} // namespace TestSeam

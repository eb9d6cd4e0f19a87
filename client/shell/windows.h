#pragma once
#include <QString>

class QWidget;

// True when one of the client's open windows has that form name (its objectName).
bool IsFormLoaded(const QString& formName);
// The first open window with that form name, or null.
QWidget* FindForm(const QString& formName);

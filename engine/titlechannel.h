#pragma once
// The engine's window title, published on standard output one line per change; the
// client reads it to follow the job. An empty line says the window has closed.
#include <QString>

void PublishTitle(const QString& title);

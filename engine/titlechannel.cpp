#include "engine/titlechannel.h"

#include <cstdio>

void PublishTitle(const QString& title)
{
    QString line = title;
    // One title per line: a line break inside would read as a second title.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

/*
 * Decodes names as UTF-8 text; display accepts replacement marks, while lower-casing falls back to
 * the raw bytes.
 */
#include "engine/names.h"

#include <QStringDecoder>

QString ShownName(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string LowerCaseName(const std::string& name)
{
    // Stateless makes a sequence cut off at the name's end count as an error.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    if (!decode.hasError())
        return text.toLower().toStdString();
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

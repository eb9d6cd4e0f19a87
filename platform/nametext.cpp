/*
 * Converts file names between raw bytes and QString without losing bytes that are not UTF-8.
 * NameText decodes valid sequences and stores each other byte as a lone low surrogate, and
 * NameBytes turns those back into the same bytes. Both rely on the decoder refusing encoded
 * surrogates, so that an escape cannot be confused with decoded text.
 */
#include "platform/nametext.h"

#include <cstdint>

namespace {

constexpr char16_t EscapeBase = 0xDC00;

bool IsEscape(char16_t c)
{
    // Bytes below 0x80 are valid on their own and need no escape, so only U+DC80 to U+DCFF are
    // used.
    return c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF;
}

// The length of the valid UTF-8 sequence at the start of s (RFC 3629 section 4: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0 when there is none.
size_t SequenceLength(std::string_view s, char32_t& code)
{
    // s must not be empty, since its first byte is read at once. When 0 is returned, code may hold
    // a partial value.
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    size_t length = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
        code = (code << 6) | (b(i) & 0x3F);
    }
    // min catches overlong forms: E0 80 80 decodes to 0, below 0x800. ED A0 80 gives 0xD800 and is
    // refused as a surrogate.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString NameText(std::string_view bytes)
{
    QString out;
    // Enough for the whole result: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(static_cast<qsizetype>(bytes.size()));
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += QChar(c);
            ++i;
            continue;
        }
        char32_t code = 0;
        const size_t n = SequenceLength(bytes.substr(i), code);
        if (n == 0) {
            // Only one byte is consumed, so decoding resumes at the very next one: in
            // "caf\xE9.txt" the E9 becomes U+DCE9 and ".txt" is kept.
            out += QChar(static_cast<char16_t>(EscapeBase + c));
            ++i;
        } else if (code < 0x10000) {
            out += QChar(static_cast<char16_t>(code));
            i += n;
        } else {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
            i += n;
        }
    }
    return out;
}

std::string NameBytes(const QString& text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    const auto put = [&](char32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (IsEscape(c)) {
            out += static_cast<char>(c - EscapeBase);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            // The low half is consumed with the high one because it may look like an escape:
            // U+10080 is D800 DC80, and DC80 read alone would give the byte 0x80.
            put(QChar::surrogateToUcs4(c, text.at(i + 1).unicode()));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            put(0xFFFD); // no character and no escape: what UTF-8 cannot carry
        } else {
            put(c);
        }
    }
    return out;
}

// One way only: the replaced bytes are gone, so the result must not be used as a path.
QString ShownName(const QString& text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i)
        if (IsEscape(out.at(i).unicode()))
            out[i] = QChar(QChar::ReplacementCharacter);
    return out;
}

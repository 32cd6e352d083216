/*
 * Prepares text bytes for the statement files. It converts texts in the DOS-edition character
 * standards to Windows-1250 through 256-entry byte tables built at compile time. It also cleans
 * quotes and bars out of texts that go into quoted, bar-separated columns. The QByteArray cleaner
 * works through the same pointer writer the row builder uses, and the QString cleaner applies the
 * same rule to characters.
 */
#include "statement/TextConversion.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// The eighteen Polish letters in the order ĄĆĘŁŃÓŚŹŻąćęłńóśźż.
constexpr std::array<std::uint8_t, 18> kMazoviaBytes = {0x8F, 0x95, 0x90, 0x9C, 0xA5, 0xA3, 0x98, 0xA0, 0xA1,
                                                        0x86, 0x8D, 0x91, 0x92, 0xA4, 0xA2, 0x9E, 0xA6, 0xA7};
// Entry i of each standard's array maps to entry i of kWindows1250Bytes, so all three arrays must
// keep the same letter order.
constexpr std::array<std::uint8_t, 18> kLatinBytes = {0xA4, 0x8F, 0xA8, 0x9D, 0xE3, 0xE0, 0x97, 0x8D, 0xBD,
                                                      0xA5, 0x86, 0xA9, 0x88, 0xE4, 0xA2, 0x98, 0xAB, 0xBE};
constexpr std::array<std::uint8_t, 18> kWindows1250Bytes = {0xA5, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3,
                                                            0x8C, 0x8F, 0xAF, 0xB9, 0xE6, 0xEA,
                                                            0xB3, 0xF1, 0xF3, 0x9C, 0x9F, 0xBF};

using ByteTable = std::array<std::uint8_t, 256>;

// Byte to byte: the standard's letters to their Windows-1250 bytes, the
// apostrophe to a space, everything else to itself.
constexpr ByteTable makeTable(const std::array<std::uint8_t, 18>* source)
{
    // Every byte first maps to itself, so any byte outside the standard's eighteen passes through
    // unchanged.
    ByteTable table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<std::uint8_t>(i);
    }
    // A null source gives the table used when no standard applies: identity except for the
    // apostrophe.
    if (source) {
        for (std::size_t i = 0; i < source->size(); ++i) {
            table[(*source)[i]] = kWindows1250Bytes[i];
        }
    }
    // This is set after the letters, so the apostrophe rule holds for every standard, the
    // no-standard table included.
    table['\''] = ' ';
    return table;
}

constexpr ByteTable kNoneTable = makeTable(nullptr);
constexpr ByteTable kMazoviaTable = makeTable(&kMazoviaBytes);
constexpr ByteTable kLatinTable = makeTable(&kLatinBytes);

}  // namespace

QByteArray convertFromCharStandard(const QByteArray& text, int standard)
{
    // Any value other than Mazovia or Latin, unknown values included, gets the no-standard table.
    const ByteTable& table = standard == kCharStandardMazovia ? kMazoviaTable
                             : standard == kCharStandardLatin ? kLatinTable
                                                              : kNoneTable;
    // One byte out for each byte in, so the result has the input's length.
    QByteArray result(text.size(), Qt::Uninitialized);
    const char* in = text.constData();
    char* out = result.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        out[i] = static_cast<char>(table[static_cast<std::uint8_t>(in[i])]);
    }
    return result;
}

char* writeCleanedQuotesAndBars(char* out, QByteArrayView text)
{
    const char* in = text.data();
    const std::size_t size = std::size_t(text.size());
    // Most texts hold neither character and go over whole.
    if (size == 0 || (!std::memchr(in, '"', size) && !std::memchr(in, '|', size))) {
        if (size != 0) {
            std::memcpy(out, in, size);
        }
        return out + size;
    }
    // out moves on only after a byte that is not a bar, so a bar's slot is overwritten by the next
    // byte. For example a|b" becomes ab' and the result is one byte shorter for each bar.
    for (std::size_t i = 0; i < size; ++i) {
        const char c = in[i];
        *out = c == '"' ? '\'' : c;
        out += c != '|';
    }
    return out;
}

QByteArray cleanQuotesAndBars(const QByteArray& text)
{
    QByteArray result(text.size(), Qt::Uninitialized);
    // The buffer is cut to what was written, because each dropped bar makes the result shorter
    // than the input.
    result.truncate(writeCleanedQuotesAndBars(result.data(), text) - result.constData());
    return result;
}

// The same rule as the byte version, applied to each UTF-16 code unit.
QString cleanQuotesAndBars(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (c == u'"') {
            result.append(u'\'');
        } else if (c != u'|') {
            result.append(c);
        }
    }
    return result;
}

QByteArray replaceChar(const QByteArray& text, char from, char to)
{
    // The input is copied first, so the caller's array is left unchanged.
    QByteArray result = text;
    result.replace(from, to);
    return result;
}

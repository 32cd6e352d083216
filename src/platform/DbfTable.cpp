/*
 * Reads a dBASE table. The constructor checks the 32-byte header and the field descriptors, gives
 * each field its offset within a record, and refuses a file whose declared sizes disagree with
 * each other or with the file. next() walks the records in physical order through a block of whole
 * records kept in Handle; readBlock refills the block through readRecords whenever the current
 * record lies outside it, and records flagged '*' are skipped. raw, textView and numberText slice
 * the current record without copying, so a view holds only until the walk refills the block.
 */
#include "platform/DbfTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#endif

#include "platform/Error.h"

namespace {

// The file header and each field descriptor are both 32 bytes; a 0x0D byte in place of a
// descriptor ends the list.
constexpr int kFileHeaderSize = 32;
constexpr int kFieldDescriptorSize = 32;
constexpr char kHeaderTerminator = 0x0D;

// Records are read in blocks of about this size, whole records each.
constexpr qint64 kReadBlock = 1 << 20;

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Little-endian: the bytes 0x34, 0x12 give 0x1234.
unsigned readLe16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

quint32 readLe32(const unsigned char* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

}  // namespace

// The open file and a block of whole records read from it in one go.
struct DbfTable::Handle {
    QFile file;
    std::unique_ptr<char[]> block;
    int blockCapacity = 0;  // records
    // With blockCount, this lets next() tell whether a record number is already in memory.
    int blockFirst = 0;     // number of the first record in the block
    int blockCount = 0;     // records in the block
};

DbfTable::DbfTable(const QString& path) : m_path(path), m_handle(std::make_unique<Handle>())
{
    checkHeader();
}

DbfTable::~DbfTable() = default;

// The exact name is tried first, so the directory is listed only when it is missing; among several
// names that differ only in case, the first one listed wins.
QString DbfTable::locate(const QString& directory, const QString& fileName)
{
    const QDir dir(directory);
    const QString exact = dir.filePath(fileName);
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return exact;
}

void DbfTable::raiseDamaged(const QString& reason) const
{
    throw TarvinError(QStringLiteral("Plik %1 jest uszkodzony: %2.").arg(shown(m_path), reason));
}

void DbfTable::checkHeader()
{
    const QFileInfo info(m_path);
    if (!info.exists())
        throw TarvinError(QStringLiteral("Nie znaleziono pliku %1.").arg(shown(m_path)));
    if (info.isDir())
        throw TarvinError(
            QStringLiteral("%1 jest katalogiem, a nie plikiem bazy danych.").arg(shown(m_path)));

    QFile& file = m_handle->file;
    file.setFileName(m_path);
    // Unbuffered, so the record block is the only buffer between the file and the records.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw TarvinError(
            QStringLiteral("Nie można otworzyć pliku %1 (%2).").arg(shown(m_path), file.errorString()));
    const qint64 fileSize = file.size();
    // An empty file is named as such rather than reported as a short header.
    if (fileSize == 0)
        throw TarvinError(QStringLiteral("Plik %1 jest pusty.").arg(shown(m_path)));

    const QByteArray head = file.read(kFileHeaderSize);
    if (head.size() < kFileHeaderSize)
        raiseDamaged(QStringLiteral("plik jest krótszy niż nagłówek tabeli"));
    const auto* h = reinterpret_cast<const unsigned char*>(head.constData());
    // Header offsets: 4 holds the record count (32 bits), 8 the header length, 10 the record
    // length (16 bits each) and 29 the language driver byte.
    const quint32 recordCount = readLe32(h + 4);
    m_headerLength = static_cast<int>(readLe16(h + 8));
    m_recordLength = static_cast<int>(readLe16(h + 10));
    m_languageDriver = h[29];

    // At least the 32-byte header plus the terminator byte, i.e. 33 bytes.
    if (m_headerLength < kFileHeaderSize + 1)
        raiseDamaged(QStringLiteral("długość nagłówka (%1 B) jest za mała").arg(m_headerLength));
    if (m_headerLength > fileSize)
        raiseDamaged(
            QStringLiteral("nagłówek (%1 B) jest dłuższy niż plik (%2 B)").arg(m_headerLength).arg(fileSize));
    if (m_recordLength < 1)
        raiseDamaged(QStringLiteral("długość rekordu wynosi 0"));
    // The count is kept as an int, so a larger one is refused before any int arithmetic uses it.
    if (recordCount > quint32(INT_MAX))
        raiseDamaged(QStringLiteral("liczba rekordów (%1) jest niemożliwa").arg(recordCount));
    m_recordCount = static_cast<int>(recordCount);

    const QByteArray descriptors = file.read(m_headerLength - kFileHeaderSize);
    if (descriptors.size() != m_headerLength - kFileHeaderSize)
        raiseDamaged(QStringLiteral("nie można odczytać opisu pól"));

    // Each field's offset is the running sum: fields of lengths 10 and 5 get offsets 1 and 11, and
    // the sum of 16 must equal the record length.
    int sum = 1;  // the deletion flag
    // Stops at the terminator, or when fewer than 32 descriptor bytes remain.
    for (int at = 0; at + kFieldDescriptorSize <= descriptors.size(); at += kFieldDescriptorSize) {
        const auto* d = reinterpret_cast<const unsigned char*>(descriptors.constData() + at);
        if (d[0] == kHeaderTerminator)
            break;
        Field f;
        const char* name = reinterpret_cast<const char*>(d);
        // The name ends at its first NUL byte, or after 11 bytes.
        f.name = QByteArray(name, static_cast<int>(qstrnlen(name, 11)));
        f.type = static_cast<char>(d[11]);
        f.length = d[16];
        // Decimals count only for numeric types N and F; every other type gets 0.
        f.decimals = (f.type == 'N' || f.type == 'F') ? d[17] : 0;
        f.offset = sum;
        sum += f.length;
        m_fields.push_back(f);
    }
    if (sum != m_recordLength)
        raiseDamaged(QStringLiteral("długości pól (razem %1 B) nie zgadzają się z długością rekordu (%2 B)")
                         .arg(sum)
                         .arg(m_recordLength));

    // Computed in 64 bits: 2,000,000 records of 2,000 bytes would overflow an int.
    const qint64 needed = qint64(m_headerLength) + qint64(m_recordCount) * m_recordLength;
    if (needed > fileSize)
        raiseDamaged(QStringLiteral("nagłówek podaje %1 rekordów, a plik mieści tylko %2")
                         .arg(m_recordCount)
                         .arg((fileSize - m_headerLength) / m_recordLength));

    // The block holds whole records: one at least, never more than the table has.
    const qint64 perBlock = std::max<qint64>(1, kReadBlock / m_recordLength);
    m_handle->blockCapacity = int(std::min<qint64>(perBlock, std::max(m_recordCount, 1)));
#ifdef Q_OS_UNIX
    // The records are read once, front to back.
    ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

void DbfTable::readBlock(int first)
{
    Handle& h = *m_handle;
    // The buffer is allocated on the first read and reused for every block after it.
    if (!h.block)
        h.block = std::make_unique<char[]>(size_t(h.blockCapacity) * size_t(m_recordLength));
    h.blockFirst = first;
    // Cleared before the read, so a failed read leaves no stale records counted as loaded.
    h.blockCount = 0;
    try {
        // Reads at most the records left from first on, so the last block may be partly filled.
        h.blockCount = readRecords(first, std::min(h.blockCapacity, m_recordCount - first), h.block.get());
    } catch (const TarvinError&) {
        // After a failure the walk is put at its end, so a further next() returns false instead of
        // pointing into a damaged block.
        m_current = m_recordCount;
        m_record = nullptr;
        throw;
    }
}

int DbfTable::readRecords(int first, int count, char* buffer)
{
    Handle& h = *m_handle;
    const qint64 wanted = qint64(count) * m_recordLength;
    qint64 got = 0;
    // A failed seek leaves got at 0, which is then reported as an unreadable record.
    if (h.file.seek(qint64(m_headerLength) + qint64(first) * m_recordLength)) {
        while (got < wanted) {
            // read may return fewer bytes than asked, so it is repeated until the wanted bytes
            // have come or the file ends.
            const qint64 n = h.file.read(buffer + got, wanted - got);
            if (n <= 0)
                break;
            got += n;
        }
    }
    // A file that shrank since it was opened gives the whole records it
    // still has, then the error.
    const int read = int(got / m_recordLength);
    // Raises only when not one whole record came; a count of 0 returns 0 without reading.
    if (read == 0 && count > 0) {
        const QString reason = h.file.error() != QFileDevice::NoError
                                   ? h.file.errorString()
                                   : QStringLiteral("plik jest krótszy, niż podaje nagłówek");
        // Records are numbered from 1 in the message.
        raiseDamaged(QStringLiteral("nie można odczytać rekordu %1 (%2)").arg(first + 1).arg(reason));
    }
    return read;
}

int DbfTable::fieldIndex(QByteArrayView name) const
{
    for (int i = 0; i < fieldCount(); ++i) {
        const QByteArray& n = m_fields[size_t(i)].name;
        // Lengths are compared first, so a prefix never matches; "nazw_konta" finds NAZW_KONTA.
        if (n.size() == name.size() && qstrnicmp(n.constData(), name.data(), n.size()) == 0)
            return i;
    }
    return -1;
}

int DbfTable::requireField(QByteArrayView name) const
{
    const int index = fieldIndex(name);
    if (index < 0)
        throw TarvinError(QStringLiteral("Brak pola %1 w pliku %2.")
                              .arg(QString::fromLatin1(name.data(), name.size()), shown(m_path)));
    return index;
}

int DbfTable::requireTextField(QByteArrayView name) const
{
    const int index = requireField(name);
    if (m_fields[size_t(index)].length == 0)
        raiseDamaged(
            QStringLiteral("pole %1 ma długość 0").arg(QString::fromLatin1(name.data(), name.size())));
    return index;
}

// m_current starts at -1, so the first call reaches record 0. At the end, m_current is set to the
// record count, so later calls return false at once.
bool DbfTable::next()
{
    const Handle& h = *m_handle;
    while (m_current + 1 < m_recordCount) {
        ++m_current;
        const int inBlock = m_current - h.blockFirst;
        // A record already in the block is taken from there; any other starts a new block at this
        // record.
        if (inBlock >= 0 && inBlock < h.blockCount)
            m_record = h.block.get() + size_t(inBlock) * size_t(m_recordLength);
        else {
            readBlock(m_current);
            m_record = h.block.get();
        }
        // '*' in byte 0 marks a deleted record.
        if (m_record[0] != '*')
            return true;
    }
    m_current = m_recordCount;
    m_record = nullptr;
    return false;
}

void DbfTable::rewind()
{
    // The block is kept, so walking again over records still held in it reads nothing from the
    // file.
    m_current = -1;
    m_record = nullptr;
}

QByteArrayView DbfTable::raw(int field) const
{
    // Valid only while next() has placed the walk on a record.
    Q_ASSERT(m_record);
    const Field& f = m_fields[size_t(field)];
    return QByteArrayView(m_record + f.offset, f.length);
}

QByteArrayView DbfTable::textView(int field) const
{
    QByteArrayView v = raw(field);
    qsizetype n = v.size();
    // "AB  \0" gives "AB".
    while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == '\0'))
        --n;
    return v.first(n);
}

QByteArrayView DbfTable::numberText(int field) const
{
    QByteArrayView v = textView(field);
    qsizetype start = 0;
    while (start < v.size() && v[start] == ' ')
        ++start;
    // "  12.50" becomes "12.50".
    v = v.sliced(start);
    // A numeric field filled with asterisks holds no value either (that is
    // how shapelib and GDAL write an empty number).
    if (!v.isEmpty() && v[0] == '*' && v.count('*') == v.size())
        return {};
    return v;
}

#include "platform/DbfTable.h"

#include <shapefil.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Error.h"

namespace {

constexpr int kFileHeaderSize = 32;
constexpr int kFieldDescriptorSize = 32;
constexpr char kHeaderTerminator = 0x0D;

// shapelib's hooks carry no context, so the exact path to open and the last
// error it reported are handed over in thread-local variables around each call.
thread_local QByteArray t_openPath;
thread_local std::string t_lastError;

// The table's file as shapelib sees it: a stdio stream with a large buffer
// and the position kept here, so that reading the records one after the
// other costs no seek.
struct HookFile {
    std::FILE* stream = nullptr;
    SAOffset position = 0;
};

constexpr size_t kReadBuffer = 1 << 20;

SAFile openHook(const char* fileName, const char* access)
{
    // shapelib asks for NAME.dbf, then NAME.DBF, then NAME.cpg: open the one
    // file that was checked, and no code page side file.
    const size_t length = std::strlen(fileName);
    if (length < 4 || qstricmp(fileName + length - 4, ".dbf") != 0)
        return nullptr;
    if (std::strchr(access, 'w') || std::strchr(access, '+') || std::strchr(access, 'a'))
        return nullptr;
    std::FILE* stream = std::fopen(t_openPath.constData(), "rb");
    if (!stream)
        return nullptr;
    std::setvbuf(stream, nullptr, _IOFBF, kReadBuffer);
    return reinterpret_cast<SAFile>(new HookFile{stream, 0});
}

HookFile* hookFile(SAFile file)
{
    return reinterpret_cast<HookFile*>(file);
}

SAOffset readHook(void* buffer, SAOffset size, SAOffset count, SAFile file)
{
    HookFile* f = hookFile(file);
    const size_t read = std::fread(buffer, size_t(size), size_t(count), f->stream);
    if (read == size_t(count)) {
        f->position += size * count;
    } else {
        // A short read leaves the stream somewhere inside the item: ask again.
        const long at = std::ftell(f->stream);
        f->position = at < 0 ? SAOffset(-1) : SAOffset(at);
    }
    return SAOffset(read);
}

SAOffset writeHook(void*, SAOffset, SAOffset, SAFile)
{
    return 0;  // read only
}

SAOffset seekHook(SAFile file, SAOffset offset, int whence)
{
    HookFile* f = hookFile(file);
    if (whence == SEEK_SET && offset == f->position)
        return 0;
    if (std::fseek(f->stream, long(offset), whence) != 0)
        return SAOffset(-1);
    const long at = std::ftell(f->stream);
    f->position = at < 0 ? SAOffset(-1) : SAOffset(at);
    return 0;
}

SAOffset tellHook(SAFile file)
{
    return hookFile(file)->position;
}

int flushHook(SAFile)
{
    return 0;
}

int closeHook(SAFile file)
{
    HookFile* f = hookFile(file);
    const int result = std::fclose(f->stream);
    delete f;
    return result;
}

void errorHook(const char* message)
{
    t_lastError = message;
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

unsigned readLe16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

quint32 readLe32(const unsigned char* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

}  // namespace

struct DbfTable::Handle {
    DBFHandle dbf = nullptr;
    ~Handle()
    {
        if (dbf)
            DBFClose(dbf);
    }
};

DbfTable::DbfTable(const QString& path) : m_path(path), m_handle(std::make_unique<Handle>())
{
    checkHeader();
    openWithShapelib();
}

DbfTable::~DbfTable() = default;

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

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw TarvinError(
            QStringLiteral("Nie można otworzyć pliku %1 (%2).").arg(shown(m_path), file.errorString()));
    const qint64 fileSize = file.size();
    if (fileSize == 0)
        throw TarvinError(QStringLiteral("Plik %1 jest pusty.").arg(shown(m_path)));

    const QByteArray head = file.read(kFileHeaderSize);
    if (head.size() < kFileHeaderSize)
        raiseDamaged(QStringLiteral("plik jest krótszy niż nagłówek tabeli"));
    const auto* h = reinterpret_cast<const unsigned char*>(head.constData());
    const quint32 recordCount = readLe32(h + 4);
    m_headerLength = static_cast<int>(readLe16(h + 8));
    m_recordLength = static_cast<int>(readLe16(h + 10));
    m_languageDriver = h[29];

    if (m_headerLength < kFileHeaderSize + 1)
        raiseDamaged(QStringLiteral("długość nagłówka (%1 B) jest za mała").arg(m_headerLength));
    if (m_headerLength > fileSize)
        raiseDamaged(
            QStringLiteral("nagłówek (%1 B) jest dłuższy niż plik (%2 B)").arg(m_headerLength).arg(fileSize));
    if (m_recordLength < 1)
        raiseDamaged(QStringLiteral("długość rekordu wynosi 0"));
    if (recordCount > quint32(INT_MAX))
        raiseDamaged(QStringLiteral("liczba rekordów (%1) jest niemożliwa").arg(recordCount));
    m_recordCount = static_cast<int>(recordCount);

    const QByteArray descriptors = file.read(m_headerLength - kFileHeaderSize);
    if (descriptors.size() != m_headerLength - kFileHeaderSize)
        raiseDamaged(QStringLiteral("nie można odczytać opisu pól"));

    int sum = 1;  // the deletion flag
    for (int at = 0; at + kFieldDescriptorSize <= descriptors.size(); at += kFieldDescriptorSize) {
        const auto* d = reinterpret_cast<const unsigned char*>(descriptors.constData() + at);
        if (d[0] == kHeaderTerminator)
            break;
        Field f;
        const char* name = reinterpret_cast<const char*>(d);
        f.name = QByteArray(name, static_cast<int>(qstrnlen(name, 11)));
        f.type = static_cast<char>(d[11]);
        f.length = d[16];
        f.decimals = (f.type == 'N' || f.type == 'F') ? d[17] : 0;
        f.offset = sum;
        sum += f.length;
        m_fields.push_back(f);
    }
    if (sum != m_recordLength)
        raiseDamaged(QStringLiteral("długości pól (razem %1 B) nie zgadzają się z długością rekordu (%2 B)")
                         .arg(sum)
                         .arg(m_recordLength));

    const qint64 needed = qint64(m_headerLength) + qint64(m_recordCount) * m_recordLength;
    if (needed > fileSize)
        raiseDamaged(QStringLiteral("nagłówek podaje %1 rekordów, a plik mieści tylko %2")
                         .arg(m_recordCount)
                         .arg((fileSize - m_headerLength) / m_recordLength));
}

void DbfTable::openWithShapelib()
{
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    hooks.FOpen = openHook;
    hooks.FRead = readHook;
    hooks.FWrite = writeHook;
    hooks.FSeek = seekHook;
    hooks.FTell = tellHook;
    hooks.FFlush = flushHook;
    hooks.FClose = closeHook;
    hooks.Error = errorHook;
    t_openPath = QFile::encodeName(m_path);
    t_lastError.clear();
    m_handle->dbf = DBFOpenLL(t_openPath.constData(), "rb", &hooks);
    t_openPath.clear();
    if (!m_handle->dbf)
        throw TarvinError(QStringLiteral("Nie można otworzyć pliku %1.").arg(shown(m_path)));

    // The library's view of the file must be the one checked above.
    DBFHandle dbf = m_handle->dbf;
    if (DBFGetRecordCount(dbf) != m_recordCount || DBFGetFieldCount(dbf) != fieldCount())
        raiseDamaged(QStringLiteral("opis pól jest niespójny"));
    for (int i = 0; i < fieldCount(); ++i) {
        int width = 0;
        int decimals = 0;
        DBFGetFieldInfo(dbf, i, nullptr, &width, &decimals);
        if (width != m_fields[size_t(i)].length)
            raiseDamaged(QStringLiteral("opis pola %1 jest niespójny")
                             .arg(QString::fromLatin1(m_fields[size_t(i)].name)));
    }
}

int DbfTable::fieldIndex(QByteArrayView name) const
{
    for (int i = 0; i < fieldCount(); ++i) {
        const QByteArray& n = m_fields[size_t(i)].name;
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

bool DbfTable::next()
{
    while (m_current + 1 < m_recordCount) {
        ++m_current;
        t_lastError.clear();
        m_record = DBFReadTuple(m_handle->dbf, m_current);
        if (!m_record) {
            const int failed = m_current;
            m_current = m_recordCount;
            raiseDamaged(QStringLiteral("nie można odczytać rekordu %1 (%2)")
                             .arg(failed + 1)
                             .arg(QString::fromStdString(t_lastError)));
        }
        if (m_record[0] != '*')
            return true;
    }
    m_current = m_recordCount;
    m_record = nullptr;
    return false;
}

void DbfTable::rewind()
{
    m_current = -1;
    m_record = nullptr;
}

QByteArrayView DbfTable::raw(int field) const
{
    Q_ASSERT(m_record);
    const Field& f = m_fields[size_t(field)];
    return QByteArrayView(m_record + f.offset, f.length);
}

QByteArrayView DbfTable::textView(int field) const
{
    QByteArrayView v = raw(field);
    qsizetype n = v.size();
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
    v = v.sliced(start);
    // A numeric field filled with asterisks holds no value either (that is
    // how shapelib and GDAL write an empty number).
    if (!v.isEmpty() && v[0] == '*' && v.count('*') == v.size())
        return {};
    return v;
}

/*
 * Opens zip archives read-only through libzip for the package checks. Before libzip sees the file,
 * it scans the end records in the file's tail and refuses an archive that declares more entries,
 * or a larger central directory, than the caller's limit. Both constructors go through open, which
 * hands libzip a duplicate descriptor, because libzip takes ownership of the one it is given.
 * m_archive owns the handle and discards it. Entries are read by index: names and sizes directly,
 * and contents through an EntryReader that streams decompressed bytes, or through readEntry, which
 * feeds them to a sink.
 */
#include "package/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "package/PackageName.h"
#include "platform/Error.h"

namespace {

// libzip's message for an error, decoded as local 8-bit.
QString libraryText(zip_error_t* error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

// Builds a temporary libzip error from the bare code that zip_fdopen reports, only to get its
// message, and frees it afterwards.
QString codeText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = libraryText(&error);
    zip_error_fini(&error);
    return text;
}

// A directory entry is 46 bytes and its name, extra field and comment; a
// directory of few entries whose declared size is past this is no
// package's.
constexpr qint64 kDirectoryBytesPerEntry = 4096;

// Reads an unsigned little-endian number from the last byte down; for example, bytes 0x34 0x12
// with bytes = 2 give 0x1234.
quint64 little(const unsigned char* p, int bytes)
{
    quint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// Fills the whole buffer from offset, retrying after EINTR and after short reads. False on a read
// error, or when the file ends before the buffer is full.
bool readAt(int fd, QByteArray& buffer, qint64 offset)
{
    qint64 done = 0;
    while (done < buffer.size()) {
        const ssize_t n =
            ::pread(fd, buffer.data() + done, size_t(buffer.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// What the archive's end records declare: the number of entries and the
// size of the central directory, the largest of every end record found in
// the file's tail (the one libzip takes is among them). Nothing when the
// tail cannot be read.
struct DeclaredDirectory {
    quint64 entries = 0;
    quint64 bytes = 0;
};

// The tail is one end record's 22 bytes plus the longest possible comment, 0xffff. A 1000-byte
// file is read whole; a 1 MB file gives its last 65557 bytes. Every position is tried from the
// back, so any byte run shaped like a signature also counts, and the largest values win.
DeclaredDirectory declaredDirectory(int fd)
{
    DeclaredDirectory found;
    struct stat st {};
    // A file too short for an end record declares nothing: zeros, which pass any limit.
    if (::fstat(fd, &st) != 0 || st.st_size < 22)
        return found;
    const qint64 tail = std::min<qint64>(st.st_size, 22 + 0xffff);
    QByteArray bytes(tail, '\0');
    if (!readAt(fd, bytes, st.st_size - tail))
        return found;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qint64 at = tail - 22; at >= 0; --at) {
        if (data[at] != 'P' || data[at + 1] != 'K' || data[at + 2] != 5 || data[at + 3] != 6)
            continue;
        // The total entry count lies at offset 10 of the end record and the directory size at 12.
        quint64 entries = little(data + at + 10, 2);
        quint64 size = little(data + at + 12, 4);
        // Zip64: the locator just before points at the larger record.
        if ((entries == 0xffff || size == 0xffffffff) && at >= 20 && data[at - 20] == 'P' &&
            data[at - 19] == 'K' && data[at - 18] == 6 && data[at - 17] == 7) {
            QByteArray record(56, '\0');
            // The locator's 8-byte field at +8 gives the Zip64 record's file offset. In that
            // record the entry total lies at 32 and the directory size at 40. When the offset lies
            // outside the file, or the signature is absent, the 0xffff or 0xffffffff markers
            // themselves are kept and compared.
            const quint64 offset = little(data + at - 20 + 8, 8);
            if (offset < quint64(st.st_size) && readAt(fd, record, qint64(offset)) &&
                record.startsWith(QByteArray("PK\x06\x06", 4))) {
                const auto* r = reinterpret_cast<const unsigned char*>(record.constData());
                entries = little(r + 32, 8);
                size = little(r + 40, 8);
            }
        }
        found.entries = std::max(found.entries, entries);
        found.bytes = std::max(found.bytes, size);
    }
    return found;
}

}  // namespace

void ZipArchive::Closer::operator()(zip* archive) const
{
    // Opened read-only: nothing to write back.
    zip_discard(archive);
}

// O_NONBLOCK keeps the open call from waiting when the path names a FIFO. The descriptor is closed
// whether open succeeds or throws, since libzip holds its own duplicate.
ZipArchive::ZipArchive(const QString& path, qint64 entryLimit) : m_path(path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw TarvinError(QStringLiteral("Nie można odczytać archiwum %1: %2.")
                              .arg(escapeControlCharacters(QDir::toNativeSeparators(path)),
                                   QString::fromLocal8Bit(std::strerror(errno))));
    try {
        open(fd, entryLimit);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

// The caller's descriptor stays the caller's to close; open works on a duplicate.
ZipArchive::ZipArchive(int fd, const QString& path, qint64 entryLimit) : m_path(path)
{
    open(fd, entryLimit);
}

void ZipArchive::open(int fd, qint64 entryLimit)
{
    const QString shown = escapeControlCharacters(QDir::toNativeSeparators(m_path));
    // A negative entryLimit skips the pre-check and leaves everything to libzip.
    if (entryLimit >= 0) {
        const DeclaredDirectory declared = declaredDirectory(fd);
        if (declared.entries > quint64(entryLimit))
            throw TarvinError(QStringLiteral("Archiwum %1 ma %2 pozycji, a zestaw plików ma ich najwyżej %3.")
                                  .arg(shown)
                                  .arg(declared.entries)
                                  .arg(entryLimit));
        // The directory may take 4096 bytes per allowed entry, with room for at least one; for
        // example, a limit of 3 allows 12288 bytes, and a limit of 0 allows 4096.
        if (declared.bytes > quint64(std::max<qint64>(entryLimit, 1) * kDirectoryBytesPerEntry))
            throw TarvinError(
                QStringLiteral("Spis zawartości archiwum %1 ma %2 bajtów, za dużo jak na zestaw plików.")
                    .arg(shown)
                    .arg(declared.bytes));
    }
    // libzip closes the descriptor it is given: it gets its own copy, read
    // from the file's start.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        throw TarvinError(QStringLiteral("Nie można odczytać archiwum %1: %2.")
                              .arg(shown, QString::fromLocal8Bit(std::strerror(errno))));
    ::lseek(own, 0, SEEK_SET);
    int code = 0;
    // ZIP_CHECKCONS has libzip also check that the archive's records agree with each other.
    zip_t* archive = zip_fdopen(own, ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        ::close(own);
        throw TarvinError(QStringLiteral("Nie można odczytać archiwum %1: %2.").arg(shown, codeText(code)));
    }
    m_archive.reset(archive);
}

ZipArchive::~ZipArchive() = default;

qint64 ZipArchive::entryCount() const
{
    return zip_get_num_entries(m_archive.get(), 0);
}

QString ZipArchive::entryName(qint64 index) const
{
    // ZIP_FL_ENC_GUESS makes libzip return the name converted to UTF-8, hence fromUtf8.
    const char* name = zip_get_name(m_archive.get(), zip_uint64_t(index), ZIP_FL_ENC_GUESS);
    if (!name)
        throw TarvinError(QStringLiteral("Nie można odczytać archiwum %1: %2.")
                              .arg(escapeControlCharacters(QDir::toNativeSeparators(m_path)),
                                   libraryText(zip_get_error(m_archive.get()))));
    return QString::fromUtf8(name);
}

qint64 ZipArchive::declaredSize(qint64 index) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_archive.get(), zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw TarvinError(QStringLiteral("Nie można odczytać archiwum %1: %2.")
                              .arg(escapeControlCharacters(QDir::toNativeSeparators(m_path)),
                                   libraryText(zip_get_error(m_archive.get()))));
    // An unsigned size beyond qint64's range is clamped to its maximum, so it never turns
    // negative.
    return st.size > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                 : qint64(st.size);
}

void ZipArchive::EntryReader::FileCloser::operator()(zip_file* file) const
{
    zip_fclose(file);
}

// The reader keeps a pointer to the archive for its error messages, so the archive must outlive
// it.
ZipArchive::EntryReader::EntryReader(const ZipArchive& archive, qint64 index, zip_file* file)
    : m_archive(&archive), m_index(index), m_file(file)
{
}

ZipArchive::EntryReader::EntryReader(EntryReader&&) noexcept = default;
ZipArchive::EntryReader::~EntryReader() = default;

ZipArchive::EntryReader ZipArchive::openEntry(qint64 index) const
{
    zip_file_t* file = zip_fopen_index(m_archive.get(), zip_uint64_t(index), 0);
    if (!file)
        throw TarvinError(QStringLiteral("Nie można odczytać pliku %1 z archiwum %2: %3.")
                              .arg(escapeControlCharacters(entryName(index)),
                                   escapeControlCharacters(QDir::toNativeSeparators(m_path)),
                                   libraryText(zip_get_error(m_archive.get()))));
    return EntryReader(*this, index, file);
}

qint64 ZipArchive::EntryReader::read(char* data, qint64 size)
{
    // zip_fread returns 0 at the entry's end, which ends the readEntry loop.
    const zip_int64_t read = zip_fread(m_file.get(), data, zip_uint64_t(size));
    if (read < 0)
        throw TarvinError(QStringLiteral("Nie można odczytać pliku %1 z archiwum %2: %3.")
                              .arg(escapeControlCharacters(m_archive->entryName(m_index)),
                                   escapeControlCharacters(QDir::toNativeSeparators(m_archive->m_path)),
                                   libraryText(zip_file_get_error(m_file.get()))));
    return qint64(read);
}

void ZipArchive::readEntry(qint64 index, const std::function<void(const char*, qint64)>& sink) const
{
    EntryReader reader = openEntry(index);
    // A 32 KiB stack buffer; the sink sees each chunk only during its call.
    char buffer[32 * 1024];
    while (const qint64 read = reader.read(buffer, sizeof buffer))
        sink(buffer, read);
}

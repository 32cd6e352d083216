#pragma once

#include <QString>
#include <functional>
#include <memory>

struct zip;
struct zip_file;

// A zip archive opened read-only through libzip. Every failure of the
// library is raised as TarvinError carrying libzip's own text; nothing of
// the library's types is seen outside this class.
class ZipArchive {
public:
    // Opens the archive; raises TarvinError when it cannot be opened or is
    // no zip archive. With entryLimit set, an archive whose directory (as
    // its end record declares it) holds more entries than that, or is
    // larger than a directory of so many entries can be, is refused before
    // the directory is read, so that a hostile archive costs neither time
    // nor memory.
    explicit ZipArchive(const QString& path, qint64 entryLimit = -1);
    // The same for a file already open: the archive reads fd's own bytes
    // (from its start), whatever the name points at meanwhile. fd stays the
    // caller's; path names it in messages.
    ZipArchive(int fd, const QString& path, qint64 entryLimit = -1);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    qint64 entryCount() const;
    // The entry's name as stored, "/" between directory levels.
    QString entryName(qint64 index) const;
    // Hands the entry's bytes, decompressed, to sink piece by piece. The
    // stored checksum is checked at the end; a damaged entry raises
    // TarvinError.
    // The uncompressed size the archive's directory declares for the entry.
    qint64 declaredSize(qint64 index) const;
    void readEntry(qint64 index, const std::function<void(const char* data, qint64 size)>& sink) const;

    // An entry opened to be read piece by piece, as its reader asks. The
    // stored checksum is checked when the end is read. It must not outlive
    // its archive.
    class EntryReader {
    public:
        EntryReader(EntryReader&&) noexcept;
        ~EntryReader();
        // Up to size bytes of the entry, decompressed, into data; 0 at its
        // end. A damaged entry raises TarvinError.
        qint64 read(char* data, qint64 size);

    private:
        friend class ZipArchive;
        struct FileCloser {
            void operator()(zip_file* file) const;
        };
        EntryReader(const ZipArchive& archive, qint64 index, zip_file* file);
        const ZipArchive* m_archive;
        qint64 m_index;
        std::unique_ptr<zip_file, FileCloser> m_file;
    };
    EntryReader openEntry(qint64 index) const;

private:
    void open(int fd, qint64 entryLimit);

    struct Closer {
        void operator()(zip* archive) const;
    };
    QString m_path;
    std::unique_ptr<zip, Closer> m_archive;
};

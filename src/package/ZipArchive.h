#pragma once

#include <QString>
#include <functional>
#include <memory>

struct zip;

// A zip archive opened read-only through libzip. Every failure of the
// library is raised as TarvinError carrying libzip's own text; nothing of
// the library's types is seen outside this class.
class ZipArchive {
public:
    // Opens the archive; raises TarvinError when it cannot be opened or is
    // no zip archive.
    explicit ZipArchive(const QString& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    qint64 entryCount() const;
    // The entry's name as stored, "/" between directory levels.
    QString entryName(qint64 index) const;
    // Hands the entry's bytes, decompressed, to sink piece by piece. The
    // stored checksum is checked at the end; a damaged entry raises
    // TarvinError.
    void readEntry(qint64 index, const std::function<void(const char* data, qint64 size)>& sink) const;

private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    QString m_path;
    std::unique_ptr<zip, Closer> m_archive;
};

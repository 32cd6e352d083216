#include "package/ZipArchive.h"

#include <zip.h>

#include <QDir>
#include <QFile>

#include "platform/Error.h"

namespace {

QString libraryText(zip_error_t* error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

QString codeText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = libraryText(&error);
    zip_error_fini(&error);
    return text;
}

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

void ZipArchive::Closer::operator()(zip* archive) const
{
    // Opened read-only: nothing to write back.
    zip_discard(archive);
}

ZipArchive::ZipArchive(const QString& path) : m_path(path)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive)
        throw TarvinError(QStringLiteral("Nie można odczytać archiwum %1: %2.")
                              .arg(QDir::toNativeSeparators(path), codeText(code)));
    m_archive.reset(archive);
}

ZipArchive::~ZipArchive() = default;

qint64 ZipArchive::entryCount() const
{
    return zip_get_num_entries(m_archive.get(), 0);
}

QString ZipArchive::entryName(qint64 index) const
{
    const char* name = zip_get_name(m_archive.get(), zip_uint64_t(index), ZIP_FL_ENC_GUESS);
    if (!name)
        throw TarvinError(
            QStringLiteral("Nie można odczytać archiwum %1: %2.")
                .arg(QDir::toNativeSeparators(m_path), libraryText(zip_get_error(m_archive.get()))));
    return QString::fromUtf8(name);
}

void ZipArchive::readEntry(qint64 index, const std::function<void(const char*, qint64)>& sink) const
{
    const QString failed = QStringLiteral("Nie można odczytać pliku %1 z archiwum %2: %3.");
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(m_archive.get(), zip_uint64_t(index), 0));
    if (!file)
        throw TarvinError(failed.arg(entryName(index), QDir::toNativeSeparators(m_path),
                                     libraryText(zip_get_error(m_archive.get()))));
    char buffer[32 * 1024];
    for (;;) {
        const zip_int64_t read = zip_fread(file.get(), buffer, sizeof buffer);
        if (read < 0)
            throw TarvinError(failed.arg(entryName(index), QDir::toNativeSeparators(m_path),
                                         libraryText(zip_file_get_error(file.get()))));
        if (read == 0)
            break;
        sink(buffer, read);
    }
}

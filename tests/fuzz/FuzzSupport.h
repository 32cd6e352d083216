#pragma once

// Helpers shared by the libFuzzer targets.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// The input as bytes, without copying.
inline QByteArray bytes(const std::uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A directory of this process's own for the files a target writes; removed
// when the process ends.
inline const QString& workDirectory()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tarvin-fuzz-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary directory\n");
        std::abort();
    }
    static const QString path = dir.path();
    return path;
}

// A broken property of the code under test: stops the run like a crash, so
// that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

}  // namespace fuzz

// Prints the MD5 digest of a file the way md5sum does, for timing md5OfFile
// against coreutils on the same file.
#include <cstdio>

#include "digest/Md5.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Użycie: bench_md5_file PLIK\n", stderr);
        return 2;
    }
    const auto digest = md5OfFile(QString::fromLocal8Bit(argv[1]));
    if (!digest) {
        std::fprintf(stderr, "Nie można odczytać pliku %s\n", argv[1]);
        return 1;
    }
    std::printf("%s  %s\n", digest->constData(), argv[1]);
    return 0;
}

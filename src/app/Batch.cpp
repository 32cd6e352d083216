// Placeholder until the batch mode is built.
#include "app/Batch.h"

#include <cstdio>

bool isBatchInvocation(int argc, char** argv)
{
    (void)argv;
    return argc > 1;
}

int runBatch(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::fputs("Tryb wsadowy nie jest jeszcze dostępny.\n", stderr);
    return 2;
}

// Placeholder until the Windows-edition source is built.
#include "export/WindowsFkSource.h"

#include "platform/Error.h"

struct FkDatabase::Impl {};

FkDatabase::FkDatabase() : m_impl(std::make_unique<Impl>()) {}
FkDatabase::~FkDatabase() = default;

void readWindowsFk(FkDatabase&, const ExportSettings&, int, StatementWriter&, Feedback&)
{
    throw TarvinError(QStringLiteral("Źródło danych FK w wersji Windows nie jest dostępne."));
}

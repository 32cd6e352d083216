#pragma once

#include "export/ExportSettings.h"
#include "export/StatementWriter.h"
#include "platform/Feedback.h"

#include <memory>

// The Windows edition's FK database: connection, transaction and query,
// opened on the first export and kept until the program ends.
class FkDatabase {
public:
    FkDatabase();
    ~FkDatabase();
    FkDatabase(const FkDatabase&) = delete;
    FkDatabase& operator=(const FkDatabase&) = delete;

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// Rows of one period from FK_PREZENTACJA_KVR, exported accounts only.
// Errors raise TarvinError with the driver's text.
void readWindowsFk(FkDatabase& database, const ExportSettings& settings, int period, StatementWriter& writer,
                   Feedback& feedback);

#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "package/BuildPackage.h"

// A package as a feed leaves it: dir/ID.zip made by the real 7z from a
// directory ID holding the given statement files, dir/ID.md5 with its
// digest and no line end, an empty dir/ID.sem. False when 7z failed.
bool makePackageFiles(const QString& dir, const QString& id,
                      const std::vector<std::pair<QString, QByteArray>>& statements);

// A statement file of `rows` data rows under its heading, CR LF.
QByteArray statementText(const QString& kind, int rows);

// What sendPackage raised for the package `id`, if anything.
std::optional<QString> sendPackageFailure(const PackageRequest& request, const QString& id,
                                          Feedback& feedback);

#pragma once

#include <QString>

// Started from the desktop menu (the desktop entry passes --menu), the
// program works in a folder of its own, ~/Tarvin, and not in the home
// directory the menu starts it in: the settings, the packages and the
// account maps stay together there. A start from a terminal keeps the
// current directory as START.

// The option the desktop entry passes.
inline constexpr char kMenuStartOption[] = "--menu";

// Makes ~/Tarvin when it is missing (owner-only) and makes it the current
// directory. Gives the reason in Polish when that cannot be done: an
// existing ~/Tarvin that is not a directory of the user (a file, a link,
// another owner's) is never used.
QString enterMenuStartDirectory();

#pragma once

#include <QIcon>

// The program's icon (window, notification area, About box), drawn here so
// that the program carries no separate image files.
QIcon tarvinIcon();

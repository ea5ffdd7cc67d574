// Pictures of the program's icons for Qt: one size as a pixmap, or both as a window icon.
#pragma once

#include <QIcon>
#include <QPixmap>

#include "AfxTypes.h"

QPixmap IconPixmap(HICON hIcon, int nSize);
QIcon IconForWindow(HICON hIcon);

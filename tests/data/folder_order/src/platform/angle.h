#pragma once
// The angle-bracket form of an upward include: refused as the quoted form is.
#include <app/MainWindow.h>

#pragma once
// A lower folder that includes a higher one: the folder-order check must refuse this tree.
#include "app/MainWindow.h"

#pragma once
#include "project/upward.h"

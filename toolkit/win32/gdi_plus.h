// GDI+ for this program's code: its headers use min and max unqualified, and
// the build defines NOMINMAX.
#pragma once

#include <windows.h>

#include <algorithm>

namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus

#include <objidl.h>
#include <gdiplus.h>

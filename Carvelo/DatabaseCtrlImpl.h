// Helpers shared by the files of CDatabaseCtrl (records and rows, the item files, the
// window, search and sort); included by those files only.
#pragma once

#include <limits.h>
#include <stdlib.h>

namespace
{

enum {
    COL_X,
    COL_NUMBER,
    COL_DESCRIPTION,
    COL_SIZE,
    COL_ITEM,
    COL_PRICE,
    COL_DISCOUNT,
    COL_QTY,
    COL_TOTAL,
    COL_STATUS,
    COLUMNS
};

inline const char* Text(const char* psz)
{
    return psz ? psz : "";
}

// A whole number as the C library's string-to-long reads it, held at the limits of an int.
inline int ReadInt(const char* psz)
{
    long n = strtol(psz, nullptr, 10);
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : (int)n;
}

} // namespace

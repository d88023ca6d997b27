/*
 * Maps a server reply's order-line status code to the text shown for it.
 */
#include "CommCommon.h"

#include <stdio.h>

const char* GetResponseText(int nCode, int nQty)
{
    static char s_szOrdered[32];
    // The unsigned cast sends negative codes to the default text, just like codes above 7.
    switch ((unsigned)nCode) {
    case 0:
        return "Ok";
    case 1:
        return "Item Not Found";
    case 2:
        return "Not Available";
    case 3:
        snprintf(s_szOrdered, sizeof(s_szOrdered), "%d Ordered", nQty);
        return s_szOrdered;
    case 4:
        return "SERVER ERROR 1";
    case 5:
        return "SERVER ERROR 2";
    case 6:
        return "Unknown Account";
    case 7:
        return "Out Of Stock";
    default:
        return "SERVER ERROR";
    }
}

#include "OrderInFlight.h"

#include "OrderReply.h"
#include "OrderResponseDlg.h"

namespace
{

// The order's lines in the history's layout, all "Not Confirmed", saved atomically.
bool SaveUnconfirmed(const CDatabaseCtrl& order, const char* pszFileName)
{
    CDatabaseCtrl list;
    CopyLinesWithStatus(order, list, STATUS_NOT_CONFIRMED);
    list.SetMode(MODE_RESPONSE);
    return list.Save(pszFileName);
}

} // namespace

bool WriteOrderInFlight(const CDatabaseCtrl& order)
{
    return SaveUnconfirmed(order, ORDER_IN_FLIGHT_FILE);
}

void RemoveOrderInFlight()
{
    ::DeleteFileA(ORDER_IN_FLIGHT_FILE);
}

bool FindOrderInFlight(time_t& tSent)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(ORDER_IN_FLIGHT_FILE, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    ULARGE_INTEGER t;
    t.LowPart = data.ftLastWriteTime.dwLowDateTime;
    t.HighPart = data.ftLastWriteTime.dwHighDateTime;
    // 100 ns steps since 1601 -> seconds since 1970.
    tSent = (time_t)((t.QuadPart - 116444736000000000ULL) / 10000000ULL);
    return true;
}

bool KeepOrderInFlightInHistory(time_t tSent)
{
    ::CreateDirectoryA(HISTORY_FOLDER, nullptr);
    return ::MoveFileExA(ORDER_IN_FLIGHT_FILE, HistoryFileName(tSent, ORDER_NUMBER_UNCONFIRMED),
                         MOVEFILE_WRITE_THROUGH) != 0;
}

bool WriteUnconfirmedHistory(const CDatabaseCtrl& order, time_t t)
{
    ::CreateDirectoryA(HISTORY_FOLDER, nullptr);
    return SaveUnconfirmed(order, HistoryFileName(t, ORDER_NUMBER_UNCONFIRMED));
}

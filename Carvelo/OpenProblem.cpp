/*
 * Turns a failed load into one of four reasons, and a reason into the words of a message.
 */
#include "OpenProblem.h"

#include "OrderRecord.h"

OpenProblem OpenProblemOf(CDatabaseCtrl::LoadResult result, DWORD dwError)
{
    // A folder in the file's place wins over any error code.
    if (result == CDatabaseCtrl::LOAD_FOLDER)
        return OPEN_FOLDER;
    if (dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION)
        return OPEN_HELD;
    return dwError == ERROR_ACCESS_DENIED ? OPEN_DENIED : OPEN_OTHER;
}

CString OpenProblemText(OpenProblem problem, DWORD dwError, const char* pszFolder)
{
    CString strText;
    switch (problem) {
    case OPEN_HELD:
        return "another program may be using it";
    case OPEN_FOLDER:
        strText.Format("there is a folder of that name in %s", pszFolder);
        return strText;
    case OPEN_DENIED:
        return "this Windows account is not allowed to read it";
    // OPEN_OTHER, or any other value, falls back to the system's own text for dwError.
    default:
        return SystemErrorText(dwError);
    }
}

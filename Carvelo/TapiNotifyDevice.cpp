/*
 * Forwards modem events to one window as posted messages. Call states go as m_nNotifyMsg with the
 * state and its mode. Received chunks go as m_nNotifyMsg + 1 with the chunk and its length.
 */
#include "TapiNotifyDevice.h"

#include "Server/TapiLineApp.h"

#include <stdlib.h>

bool CTapiNotifyDevice::OnCallState(DWORD_PTR, DWORD_PTR dwState, DWORD_PTR dwMode, DWORD_PTR dwPrivilege)
{
    // The texts are worked out only in debug builds under a debugger; the post below happens
    // either way.
    TRACE("Modem State: '%s', '%s', '%s'\r\n", (LPCSTR)theTapiLineApp.GetCallStateText((DWORD)dwState),
          (LPCSTR)theTapiLineApp.GetCallStateModeText((DWORD)dwState, (DWORD)dwMode),
          (LPCSTR)theTapiLineApp.GetCallPrivilegeText((DWORD)dwPrivilege));
    ::PostMessageA(m_hNotifyWnd, m_nNotifyMsg, dwState, dwMode);
    return true;
}

void CTapiNotifyDevice::OnReceiveData(BYTE* pChunk, int nLength)
{
    // When the window is gone nobody takes the chunk.
    if (!::PostMessageA(m_hNotifyWnd, m_nNotifyMsg + 1, (WPARAM)pChunk, nLength))
        free(pChunk);
}

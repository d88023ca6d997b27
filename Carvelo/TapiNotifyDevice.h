// The transmission dialog's modem device: reports call states and received
// bytes to one window as posted messages.
#pragma once

#include "Server/TapiDataDevice.h"

// wParam: LINECALLSTATE_ value, lParam: the state's mode.
#define WM_TAPI_CALLSTATE (WM_APP + 1)
// wParam: BYTE* chunk allocated with malloc, which the receiver releases with
// free; lParam: its length (at most 256).
#define WM_TAPI_DATA (WM_APP + 2)

class CTapiNotifyDevice : public CTapiDataDevice
{
public:
    CTapiNotifyDevice() = default;
    ~CTapiNotifyDevice() override = default;

    bool OnCallState(DWORD_PTR dwInstance, DWORD_PTR dwState, DWORD_PTR dwMode, DWORD_PTR dwPrivilege) override;
    void OnReceiveData(BYTE* pChunk, int nLength) override;

    HWND m_hNotifyWnd = nullptr;
    UINT m_nNotifyMsg = 0;
};

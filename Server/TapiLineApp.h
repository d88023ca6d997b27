// The one TAPI line application of the program: starts TAPI, keeps the
// registered line devices and routes the line callback's messages to them.
#pragma once

#include "Framework/Afx.h"

#include <tapi.h>

#include <list>

class CTapiDevice;

class CTapiLineApp
{
public:
    CTapiLineApp() = default;
    virtual ~CTapiLineApp();
    CTapiLineApp(const CTapiLineApp&) = delete;
    CTapiLineApp& operator=(const CTapiLineApp&) = delete;

    bool Initialize(HINSTANCE hInstance);
    void Shutdown();
    void DispatchLineMessage(DWORD hDevice, DWORD dwMsg, DWORD_PTR dwCallbackInstance, DWORD_PTR dwParam1,
                             DWORD_PTR dwParam2, DWORD_PTR dwParam3);

    CString GetErrorText(DWORD dwError) const;
    CString GetMessageName(DWORD dwMessage) const;
    CString GetCallStateText(DWORD dwState) const;
    CString GetCallStateModeText(DWORD dwState, DWORD dwMode) const;
    CString GetCallPrivilegeText(DWORD dwPrivilege) const;

    LONG m_lResult = 0;
    bool m_bInitialized = false;
    HINSTANCE m_hInstance = nullptr;
    LPLINEINITIALIZEEXPARAMS m_pParams = nullptr;
    DWORD m_dwAPIVersion = 0;
    HLINEAPP m_hLineApp = 0;
    DWORD m_dwNumDevs = 0;
    std::list<CTapiDevice*> m_devices; // registered devices, not owned
};

extern CTapiLineApp theTapiLineApp;

void CALLBACK TapiCallBack(DWORD hDevice, DWORD dwMsg, DWORD_PTR dwCallbackInstance, DWORD_PTR dwParam1,
                           DWORD_PTR dwParam2, DWORD_PTR dwParam3);

// One TAPI line device: version negotiation, capabilities, open, one outgoing
// data-modem call, drop and close; each line message becomes one handler call.
#pragma once

#include "Framework/Afx.h"

#include <tapi.h>

// Base class for one line device. Subclasses override the On handlers, and theTapiLineApp calls
// OnLineMessage only while the object is in its device list.
class CTapiDevice
{
public:
    CTapiDevice() = default;
    virtual ~CTapiDevice();
    // Copying is barred because the object owns malloc blocks that the destructor frees, and
    // theTapiLineApp lists it by address.
    CTapiDevice(const CTapiDevice&) = delete;
    CTapiDevice& operator=(const CTapiDevice&) = delete;

    bool Init(DWORD dwDeviceID);
    bool Open(DWORD dwPrivileges);
    bool MakeCall(CString strNumber);
    virtual bool Drop();
    bool Close();
    bool Answer();
    void FreeCaps();

    // Called by theTapiLineApp for each message that concerns this device.
    virtual bool OnLineMessage(DWORD dwMsg, DWORD_PTR dwCallbackInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2,
                               DWORD_PTR dwParam3);

    virtual bool OnAddressState(DWORD_PTR dwInstance, DWORD_PTR dwAddressID, DWORD_PTR dwAddressState);
    virtual bool OnAgentSpecific(DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);
    virtual bool OnAgentStatus(DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);
    virtual bool OnAppNewCall(DWORD_PTR dwInstance, DWORD_PTR dwAddressID, DWORD_PTR hNewCall, DWORD_PTR dwPrivilege);
    virtual bool OnCallInfo(DWORD_PTR dwInstance, DWORD_PTR dwCallInfoState);
    virtual bool OnCallState(DWORD_PTR dwInstance, DWORD_PTR dwState, DWORD_PTR dwMode, DWORD_PTR dwPrivilege);
    virtual bool OnClose(DWORD_PTR dwInstance);
    virtual bool OnLineCreate();
    virtual bool OnDevSpecific(DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);
    virtual bool OnDevSpecificFeature(DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);
    virtual bool OnGatherDigits(DWORD_PTR dwInstance, DWORD_PTR dwTermination);
    virtual bool OnGenerate(DWORD_PTR dwInstance, DWORD_PTR dwTermination);
    virtual bool OnLineDevState(DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);
    virtual bool OnMonitorDigits(DWORD_PTR dwInstance, DWORD_PTR dwDigit, DWORD_PTR dwDigitMode);
    virtual bool OnMonitorMedia(DWORD_PTR dwInstance, DWORD_PTR dwMediaMode);
    virtual bool OnMonitorTone(DWORD_PTR dwInstance, DWORD_PTR dwAppSpecific);
    virtual bool OnProxyRequest(DWORD_PTR dwInstance, DWORD_PTR pProxyRequest);
    virtual bool OnReply(DWORD_PTR dwInstance, DWORD_PTR dwRequestID, DWORD_PTR dwResult);
    virtual bool OnLineRemove();
    virtual bool OnRequest(DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);

    // Set by the first successful Init; tells the destructor to remove the object from the device
    // list.
    bool m_bRegistered = false;
    // Result of the last library call a method made; zero after success.
    LONG m_lResult = 0;
    // The dispatcher matches dwParam1 of LINE_CREATE and LINE_REMOVE messages against this.
    DWORD m_dwDeviceID = 0;
    // Points into m_pCaps when the provider supplied a name, so it is valid only while that block
    // is held.
    LPCSTR m_pszLineName = s_szUnknownLine;
    LPLINEDEVCAPS m_pCaps = nullptr;
    LPLINEEXTENSIONID m_pExtID = nullptr;
    DWORD m_dwAPIVersion = 0;
    HLINE m_hLine = 0;
    // Set by lineMakeCallA or by a LINE_APPNEWCALL message; the dispatcher matches call messages
    // against it.
    HCALL m_hCall = 0;

    static const char s_szUnknownLine[];
};

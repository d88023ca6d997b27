/*
 * Wraps one telephony line device around the loaded library's functions. Init negotiates a
 * version, fetches the capability block and adds the object to theTapiLineApp's device list; Open
 * and then MakeCall or Answer drive a data-modem call, and Drop and Close end it. Init must
 * succeed before Open, and Open before MakeCall, because each uses handles or values the step
 * before stored. Line messages reach OnLineMessage through theTapiLineApp's dispatcher and fan out
 * to one virtual handler each; every base handler except OnAppNewCall returns false.
 */
#include "TapiDevice.h"

#include "TapiLibrary.h"
#include "TapiLineApp.h"

#include <algorithm>
#include <stdlib.h>

// Used as the line name whenever no capability block is held; Init and FreeCaps point
// m_pszLineName back at it before the block it pointed into is freed.
const char CTapiDevice::s_szUnknownLine[] = "<unknown>";

namespace
{
const DWORD kCapsSize = 1276; // first guess at the capability block's size
}

// The object leaves the device list only if Init registered it, so the dispatcher no longer
// reaches it; both blocks are then freed.
CTapiDevice::~CTapiDevice()
{
    if (m_bRegistered) {
        auto& devices = theTapiLineApp.m_devices;
        devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
    }
    free(m_pExtID);
    free(m_pCaps);
}

// Can be called again: earlier blocks are freed first, and the device is listed only on its first
// success. On every failure m_pExtID is null and m_lResult holds the error.
bool CTapiDevice::Init(DWORD dwDeviceID)
{
    free(m_pCaps);
    free(m_pExtID);
    m_pCaps = nullptr;
    m_pszLineName = s_szUnknownLine;

    m_pExtID = static_cast<LPLINEEXTENSIONID>(calloc(1, sizeof(LINEEXTENSIONID)));
    DWORD dwVersion = 0;
    // The negotiated version lies between the two bounds passed; it is kept in m_dwAPIVersion and
    // reused by lineGetDevCapsA and Open.
    m_lResult = TapiLib::lineNegotiateAPIVersion(theTapiLineApp.m_hLineApp, dwDeviceID, 0x00010004, 0x00020001,
                                                 &dwVersion, m_pExtID);
    if (m_lResult != 0) {
        free(m_pExtID);
        m_pExtID = nullptr;
        return false;
    }

    m_pCaps = static_cast<LPLINEDEVCAPS>(calloc(1, kCapsSize));
    if (!m_pCaps) {
        m_lResult = LINEERR_NOMEM;
        free(m_pExtID);
        m_pExtID = nullptr;
        return false;
    }
    m_pCaps->dwTotalSize = kCapsSize;
    m_lResult = TapiLib::lineGetDevCapsA(theTapiLineApp.m_hLineApp, dwDeviceID, dwVersion, 0, m_pCaps);
    // LINEERR_STRUCTURETOOSMALL is let through because the block still reports dwNeededSize, which
    // the next step uses to grow it.
    if (m_lResult != 0 && m_lResult != (LONG)LINEERR_STRUCTURETOOSMALL) {
        free(m_pExtID);
        m_pExtID = nullptr;
        return false;
    }
    // Example: a provider needing 1800 bytes gets the 1276-byte block reallocated to 1800 and
    // filled again; if realloc fails, the smaller block is kept.
    if (m_pCaps->dwNeededSize > m_pCaps->dwTotalSize) {
        DWORD dwNeeded = m_pCaps->dwNeededSize;
        void* pBigger = realloc(m_pCaps, dwNeeded);
        if (pBigger) {
            m_pCaps = static_cast<LPLINEDEVCAPS>(pBigger);
            m_pCaps->dwTotalSize = dwNeeded;
            TapiLib::lineGetDevCapsA(theTapiLineApp.m_hLineApp, dwDeviceID, dwVersion, 0, m_pCaps);
        }
    }
    // The name lies inside the block when the provider filled it; an empty
    // name when it did not.
    const DWORD dwOffset = m_pCaps->dwLineNameOffset;
    // Size is compared with total minus offset, not offset plus size with total, so the sum cannot
    // wrap; the offset test runs first so the subtraction cannot underflow. Example: total 1276,
    // offset 1200, size 80 fails because 80 > 76.
    if (m_pCaps->dwLineNameSize && dwOffset < m_pCaps->dwTotalSize &&
        m_pCaps->dwLineNameSize <= m_pCaps->dwTotalSize - dwOffset)
        m_pszLineName = reinterpret_cast<LPCSTR>(m_pCaps) + dwOffset;
    else
        m_pszLineName = "";
    m_dwDeviceID = dwDeviceID;
    m_dwAPIVersion = dwVersion;

    if (!m_bRegistered)
        theTapiLineApp.m_devices.push_back(this);
    m_bRegistered = true;
    return true;
}

bool CTapiDevice::Open(DWORD dwPrivileges)
{
    // The line is opened for data-modem media only, with a callback instance of zero.
    m_lResult = TapiLib::lineOpenA(theTapiLineApp.m_hLineApp, m_dwDeviceID, &m_hLine, m_dwAPIVersion, 0, 0,
                                   dwPrivileges, LINEMEDIAMODE_DATAMODEM, nullptr);
    return m_lResult == 0;
}

bool CTapiDevice::MakeCall(CString strNumber)
{
    // Zeroing first leaves every field not set below at zero; the rate range asked for is 2400 to
    // 57600.
    LINECALLPARAMS params;
    memset(&params, 0, sizeof(params));
    params.dwTotalSize = sizeof(params);
    params.dwMinRate = 2400;
    params.dwMaxRate = 57600;
    params.dwMediaMode = LINEMEDIAMODE_DATAMODEM;

    LONG lResult = TapiLib::lineMakeCallA(m_hLine, &m_hCall, strNumber, 0, &params);
    // lineMakeCallA answers with a positive request ID when the request is queued, so only a
    // negative result counts as failure.
    if (lResult < 0) {
        m_lResult = lResult;
        return false;
    }
    m_lResult = 0;
    return true;
}

bool CTapiDevice::Drop()
{
    TRACE("Disconnecting %p\r\n", (void*)(DWORD_PTR)m_hCall);
    LONG lResult = 0;
    // Only a result of zero deallocates the call and clears m_hCall; with no call, Drop succeeds
    // without calling the library.
    if (m_hCall) {
        lResult = TapiLib::lineDrop(m_hCall, nullptr, 0);
        if (lResult == 0) {
            TapiLib::lineDeallocateCall(m_hCall);
            m_hCall = 0;
        }
    }
    if (lResult < 0) {
        m_lResult = lResult;
        return false;
    }
    m_lResult = 0;
    return true;
}

bool CTapiDevice::Close()
{
    m_lResult = 0;
    // Any call is dropped before the line closes; m_lResult ends as lineClose's result, not
    // Drop's.
    if (m_hLine) {
        Drop();
        m_lResult = TapiLib::lineClose(m_hLine);
        m_hLine = 0;
    }
    return m_lResult == 0;
}

bool CTapiDevice::Answer()
{
    TRACE("Answering %p\r\n", (void*)(DWORD_PTR)m_hCall);
    // lineAccept's result is not kept; owner privilege is taken next, and lineAnswer runs only if
    // that succeeded.
    TapiLib::lineAccept(m_hCall, nullptr, 0);
    m_lResult = TapiLib::lineSetCallPrivilege(m_hCall, LINECALLPRIVILEGE_OWNER);
    if (m_lResult == 0)
        m_lResult = TapiLib::lineAnswer(m_hCall, nullptr, 0);
    return m_lResult == 0;
}

void CTapiDevice::FreeCaps()
{
    // Does nothing when no extension block is held. Otherwise the name is reset because it may
    // point into the freed capability block.
    if (!m_pExtID)
        return;
    free(m_pCaps);
    free(m_pExtID);
    m_pCaps = nullptr;
    m_pExtID = nullptr;
    m_pszLineName = s_szUnknownLine;
}

bool CTapiDevice::OnLineMessage(DWORD dwMsg, DWORD_PTR inst, DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3)
{
    TRACE("CTapiDevice: %p %p %p %p %p\r\n", (void*)(DWORD_PTR)dwMsg, (void*)inst, (void*)dwParam1, (void*)dwParam2,
          (void*)dwParam3);
    // LINE_REPLY and LINE_REQUEST have no case here, so OnReply and OnRequest are not reached
    // through this method; unknown messages return false.
    switch (dwMsg) {
    case LINE_ADDRESSSTATE:
        return OnAddressState(inst, dwParam1, dwParam2);
    case LINE_CALLINFO:
        return OnCallInfo(inst, dwParam1);
    case LINE_CALLSTATE:
        return OnCallState(inst, dwParam1, dwParam2, dwParam3);
    case LINE_CLOSE:
        return OnClose(inst);
    case LINE_DEVSPECIFIC:
        return OnDevSpecific(inst, dwParam1, dwParam2, dwParam3);
    case LINE_DEVSPECIFICFEATURE:
        return OnDevSpecificFeature(inst, dwParam1, dwParam2, dwParam3);
    case LINE_GATHERDIGITS:
        return OnGatherDigits(inst, dwParam1);
    case LINE_GENERATE:
        return OnGenerate(inst, dwParam1);
    case LINE_LINEDEVSTATE:
        return OnLineDevState(inst, dwParam1, dwParam2, dwParam3);
    case LINE_MONITORDIGITS:
        return OnMonitorDigits(inst, dwParam1, dwParam2);
    case LINE_MONITORMEDIA:
        return OnMonitorMedia(inst, dwParam1);
    case LINE_MONITORTONE:
        return OnMonitorTone(inst, dwParam1);
    case LINE_CREATE:
        return OnLineCreate();
    case LINE_AGENTSPECIFIC:
        return OnAgentSpecific(inst, dwParam1, dwParam2, dwParam3);
    case LINE_AGENTSTATUS:
        return OnAgentStatus(inst, dwParam1, dwParam2, dwParam3);
    case LINE_APPNEWCALL:
        return OnAppNewCall(inst, dwParam1, dwParam2, dwParam3);
    case LINE_PROXYREQUEST:
        return OnProxyRequest(inst, dwParam1);
    case LINE_REMOVE:
        return OnLineRemove();
    default:
        return false;
    }
}

bool CTapiDevice::OnAppNewCall(DWORD_PTR, DWORD_PTR, DWORD_PTR hNewCall, DWORD_PTR)
{
    TRACE("New Call %p\r\n", (void*)hNewCall);
    // Keeping the handle lets the dispatcher route later call messages, which it matches on
    // m_hCall, to this device.
    m_hCall = (HCALL)hNewCall;
    return true;
}

bool CTapiDevice::OnAddressState(DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnAgentSpecific(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnAgentStatus(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnCallInfo(DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnCallState(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnClose(DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnLineCreate()
{
    return false;
}
bool CTapiDevice::OnDevSpecific(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnDevSpecificFeature(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnGatherDigits(DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnGenerate(DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnLineDevState(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnMonitorDigits(DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnMonitorMedia(DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnMonitorTone(DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnProxyRequest(DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnReply(DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    return false;
}
bool CTapiDevice::OnLineRemove()
{
    return false;
}
bool CTapiDevice::OnRequest(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    return false;
}

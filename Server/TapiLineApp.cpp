/*
 * Holds the process-wide line application theTapiLineApp. Initialize registers TapiCallBack with
 * the library, and each message arriving there goes to DispatchLineMessage. The dispatcher picks
 * the listed devices whose line handle, call handle or device ID the message names and calls their
 * OnLineMessage. Devices join m_devices in their Init and leave it in their destructor, while
 * Shutdown empties the list and ends the session. The rest turns error codes, message numbers,
 * call states, their modes and privileges into display text by table lookup.
 */
#include "TapiLineApp.h"

#include "TapiDevice.h"
#include "TapiLibrary.h"

#include <stdlib.h>

// The single instance that devices and the callback refer to by name.
CTapiLineApp theTapiLineApp;

// Frees only the parameter block; the line application is not shut down here.
CTapiLineApp::~CTapiLineApp()
{
    free(m_pParams);
}

// Returns at once when already initialised. Otherwise m_dwAPIVersion goes in as the highest
// version accepted and comes back as the one in use, and m_dwNumDevs receives the device count.
bool CTapiLineApp::Initialize(HINSTANCE hInstance)
{
    if (m_bInitialized)
        return true;

    DWORD dwSize = sizeof(LINEINITIALIZEEXPARAMS);
    free(m_pParams);
    m_pParams = static_cast<LPLINEINITIALIZEEXPARAMS>(calloc(1, dwSize));
    if (!m_pParams) {
        m_lResult = LINEERR_NOMEM;
        return false;
    }
    m_hInstance = hInstance;
    m_pParams->dwTotalSize = dwSize;
    m_pParams->dwOptions = 0;
    m_dwAPIVersion = 0x00020001;

    for (;;) {
        m_lResult = TapiLib::lineInitializeExA(&m_hLineApp, hInstance, TapiCallBack, nullptr, &m_dwNumDevs,
                                               &m_dwAPIVersion, m_pParams);
        if (m_lResult != 0)
            return false;
        // Equal needed and used sizes mean the library had room for everything; otherwise it
        // reported that a larger block is wanted.
        if (m_pParams->dwNeededSize == m_pParams->dwUsedSize) {
            m_bInitialized = true;
            return true;
        }
        // A larger block is wanted: call again with it (the first line
        // application handle is replaced).
        dwSize = m_pParams->dwNeededSize;
        // Never shrinks below the structure size, so the header fields written next always fit.
        if (dwSize < sizeof(LINEINITIALIZEEXPARAMS))
            dwSize = sizeof(LINEINITIALIZEEXPARAMS);
        void* pBigger = realloc(m_pParams, dwSize);
        if (!pBigger) {
            m_lResult = LINEERR_NOMEM;
            return false;
        }
        m_pParams = static_cast<LPLINEINITIALIZEEXPARAMS>(pBigger);
        // Only the header is zeroed; dwTotalSize tells the library how much of the larger block it
        // may fill.
        memset(m_pParams, 0, sizeof(LINEINITIALIZEEXPARAMS));
        m_pParams->dwTotalSize = dwSize;
        m_pParams->dwOptions = 0;
    }
}

// Does nothing unless Initialize succeeded; the device list is emptied without calling into the
// devices.
void CTapiLineApp::Shutdown()
{
    if (!m_bInitialized)
        return;
    TapiLib::lineShutdown(m_hLineApp);
    free(m_pParams);
    m_lResult = 0;
    m_hInstance = nullptr;
    m_pParams = nullptr;
    m_dwAPIVersion = 0;
    m_hLineApp = 0;
    m_dwNumDevs = 0;
    m_devices.clear();
    m_bInitialized = false;
}

// Called by the library for each line message; traces it with its name and passes it on unchanged.
void CALLBACK TapiCallBack(DWORD hDevice, DWORD dwMsg, DWORD_PTR dwCallbackInstance, DWORD_PTR dwParam1,
                           DWORD_PTR dwParam2, DWORD_PTR dwParam3)
{
    TRACE("TapiCallBac: %p %p %p %p %p %p %s\r\n", (void*)(DWORD_PTR)dwMsg, (void*)dwCallbackInstance, (void*)dwParam1,
          (void*)dwParam2, (void*)dwParam3, (void*)(DWORD_PTR)hDevice,
          (const char*)theTapiLineApp.GetMessageName(dwMsg));
    theTapiLineApp.DispatchLineMessage(hDevice, dwMsg, dwCallbackInstance, dwParam1, dwParam2, dwParam3);
}

namespace
{

// Which of a device's handles a line message is addressed by.
enum Target { ByNone, ByLine, ByCall, ByLineOrCall, ByDeviceID };

// Maps each message to the handle that identifies its device. LINE_REPLY, LINE_REQUEST and unknown
// messages map to ByNone and reach no device.
Target TargetOf(DWORD dwMsg)
{
    switch (dwMsg) {
    case LINE_ADDRESSSTATE:
    case LINE_CLOSE:
    case LINE_LINEDEVSTATE:
    case LINE_AGENTSPECIFIC:
    case LINE_AGENTSTATUS:
    case LINE_APPNEWCALL:
    case LINE_PROXYREQUEST:
        return ByLine;
    case LINE_CALLINFO:
    case LINE_CALLSTATE:
    case LINE_GATHERDIGITS:
    case LINE_GENERATE:
    case LINE_MONITORDIGITS:
    case LINE_MONITORMEDIA:
    case LINE_MONITORTONE:
        return ByCall;
    case LINE_DEVSPECIFIC:
    case LINE_DEVSPECIFICFEATURE:
        return ByLineOrCall;
    case LINE_CREATE:
    case LINE_REMOVE:
        return ByDeviceID;
    default:
        return ByNone;
    }
}

} // namespace

// Every listed device is tested, so one message can reach several devices that share a handle or
// ID, and it reaches none when nothing matches.
void CTapiLineApp::DispatchLineMessage(DWORD hDevice, DWORD dwMsg, DWORD_PTR dwCallbackInstance, DWORD_PTR dwParam1,
                                       DWORD_PTR dwParam2, DWORD_PTR dwParam3)
{
    Target target = TargetOf(dwMsg);
    if (target == ByNone)
        return;
    // A handler may end its device's registration; walk a copy.
    std::list<CTapiDevice*> devices(m_devices);
    for (CTapiDevice* pDevice : devices) {
        bool bMatch = false;
        switch (target) {
        case ByLine:
            bMatch = pDevice->m_hLine == hDevice;
            break;
        case ByCall:
            bMatch = pDevice->m_hCall == hDevice;
            break;
        case ByLineOrCall:
            bMatch = pDevice->m_hLine == hDevice || pDevice->m_hCall == hDevice;
            break;
        case ByDeviceID:
            // LINE_CREATE and LINE_REMOVE carry a device ID in dwParam1 rather than a handle, so
            // hDevice is not used for them.
            bMatch = pDevice->m_dwDeviceID == dwParam1;
            break;
        case ByNone:
            break;
        }
        if (bMatch)
            pDevice->OnLineMessage(dwMsg, dwCallbackInstance, dwParam1, dwParam2, dwParam3);
    }
}

// ---- Texts ----

namespace
{

struct CodeText {
    DWORD dwCode;
    const char* pszText;
};

// Linear search: the first entry with a matching code wins, and pszDefault comes back when none
// matches.
const char* Lookup(const CodeText* pTable, size_t nCount, DWORD dwCode, const char* pszDefault)
{
    for (size_t i = 0; i < nCount; i++) {
        if (pTable[i].dwCode == dwCode)
            return pTable[i].pszText;
    }
    return pszDefault;
}

// Works only on real arrays, because it takes the element count from sizeof; a pointer argument
// would give a wrong count.
#define LOOKUP(table, code, def) Lookup(table, sizeof(table) / sizeof(table[0]), code, def)

const char szUnknownError[] = "<unknown error>";

// LINEERR_ texts from 0x80000001 on, in code order; null where no code is.
const char* const s_errorTexts[] = {
    "Allocated Already",
    "Bad Device ID",
    "Bearer Mode Unavailable",
    nullptr,
    "Call Unavailable",
    "Completion Overrun",
    "Conference Full",
    "Dial Billing",
    "Dial Dial Tone",
    "Dial Prompt",
    "Dial Quite",
    "Incompatible API Version",
    "Incompatible Ext Version",
    "Ini File Corrupt",
    "In Use",
    "Invalid Address",
    "Invalid Address ID",
    "Invalid Address Mode",
    "Invalid Address State",
    "Invalid Application Handle",
    "Invalid Application Name",
    "Invalid Bearer Mode",
    "Invalid Call Complete Mode",
    "Invalid Call Handle",
    "Invalid Call Paramaters",
    "Invalid Call Privilege",
    "Invalid Call Select",
    "Invalid Call State",
    "Invalid Call State List",
    "Invalid Card",
    "Invalid Completion ID",
    "Invalid Confrence Call Handle",
    "Invalid Consult Call Handle",
    "Invalid Country Code",
    "Invalid Device Class",
    "Invalid Device Handle",
    "Invalid Dial Parameters",
    "Invalid Digit List",
    "Invalid Digit Mode",
    "Invalid Digits",
    "Invalid Ext Version",
    "Invalid Group ID",
    "Invalid Line Handle",
    "Invalid Line State",
    "Invalid Allocation",
    "Invalid Media List",
    "Invalid Media Mode",
    "Invalid Message ID",
    nullptr,
    "Invalid Parameter",
    "Invalid Park ID",
    "Invalid Park Mode",
    "Invalid Pointer",
    "Invalid Privilege Select",
    "Invalid Rate",
    "Invalid Request Mode",
    "Invalid Terminal ID",
    "Invalid Terminal Mode",
    "Invalid Timeout",
    "Invalid Tone",
    "Invalid Tone List",
    "Invalid Tone Mode",
    "Invalid Transfer Mode",
    "Line Mapper Failed",
    "No Conference",
    "No Device",
    "No Driver",
    "NO Memory",
    "No Request",
    "Not Owner",
    "Not Registered",
    "Operation Failed",
    "Operation Unavailable",
    "Rate Unavailable",
    "Resource Unavailable",
    "Request To Ver Run",
    "Structure Too Small",
    "Target Not Found",
    "Target Self",
    "Uninitialised",
    "User User Info Too Big",
    "Re Initialse",
    "Address Blocked",
    "Billing Rejected",
    "Invalid Feature",
    "No Multiple Instance",
    "Invalid Agent ID",
    "Invalid Agent Group",
    "Invalid Password",
    "Invalid Agent State",
    "Invalid Agent Activity",
    "Dial Voice Detected",
};
// Index n holds the text for code 0x80000001 + n, so the table's length must equal the last code
// minus 0x80000000. Adding or removing an entry stops the build until the count matches again.
static_assert(sizeof(s_errorTexts) / sizeof(s_errorTexts[0]) == LINEERR_DIALVOICEDETECT - 0x80000000,
              "one entry per code up to the last one");

// Used only for tracing and display; LINE_REPLY and LINE_REQUEST have names here although the
// dispatcher drops them.
const CodeText s_messageNames[] = {
    {LINE_ADDRESSSTATE, "Address State"},
    {LINE_CALLINFO, "Call Info"},
    {LINE_CALLSTATE, "Call State"},
    {LINE_CLOSE, "Close"},
    {LINE_DEVSPECIFIC, "Dev Specific"},
    {LINE_DEVSPECIFICFEATURE, "Dev Specific Feature"},
    {LINE_GATHERDIGITS, "Gather Digits"},
    {LINE_GENERATE, "Generate"},
    {LINE_LINEDEVSTATE, "Line Dev State"},
    {LINE_MONITORDIGITS, "Monitor Digits"},
    {LINE_MONITORMEDIA, "Monitor Media"},
    {LINE_MONITORTONE, "Monitor Tone"},
    {LINE_REPLY, "Reply"},
    {LINE_REQUEST, "Request"},
    {LINE_CREATE, "Create"},
    {LINE_AGENTSPECIFIC, "Agent Specific"},
    {LINE_AGENTSTATUS, "Agent Status"},
    {LINE_APPNEWCALL, "App New Call"},
    {LINE_PROXYREQUEST, "Proxy Request"},
    {LINE_REMOVE, "Remove"},
};

const CodeText s_callStates[] = {
    {LINECALLSTATE_IDLE, "Idle"},
    {LINECALLSTATE_OFFERING, "Offering"},
    {LINECALLSTATE_ACCEPTED, "Accepted"},
    {LINECALLSTATE_DIALTONE, "Dial Tone"},
    {LINECALLSTATE_DIALING, "Dialing"},
    {LINECALLSTATE_RINGBACK, "Ringback"},
    {LINECALLSTATE_BUSY, "Busy"},
    {LINECALLSTATE_SPECIALINFO, "Special Info"},
    {LINECALLSTATE_CONNECTED, "Connected"},
    {LINECALLSTATE_PROCEEDING, "Proceeding"},
    {LINECALLSTATE_ONHOLD, "On Hold"},
    {LINECALLSTATE_CONFERENCED, "Conferenced"},
    {LINECALLSTATE_ONHOLDPENDCONF, "On Hold Pending Conference"},
    {LINECALLSTATE_ONHOLDPENDTRANSFER, "On Hold Pending Transfer"},
    {LINECALLSTATE_DISCONNECTED, "Disconnected"},
    {LINECALLSTATE_UNKNOWN, "unknown"},
};

const CodeText s_busyModes[] = {
    {LINEBUSYMODE_STATION, "Station"},
    {LINEBUSYMODE_TRUNK, "Trunk"},
    {LINEBUSYMODE_UNKNOWN, "Unknown"},
    {LINEBUSYMODE_UNAVAIL, "Unavailable"},
};

const CodeText s_connectedModes[] = {
    {LINECONNECTEDMODE_ACTIVE, "Active"},
    {LINECONNECTEDMODE_INACTIVE, "Inactive"},
};

const CodeText s_dialToneModes[] = {
    {LINEDIALTONEMODE_NORMAL, "Normal"},     {LINEDIALTONEMODE_SPECIAL, "Special"},
    {LINEDIALTONEMODE_INTERNAL, "Internal"}, {LINEDIALTONEMODE_EXTERNAL, "External"},
    {LINEDIALTONEMODE_UNKNOWN, "Unknown"},   {LINEDIALTONEMODE_UNAVAIL, "Unavailable"},
};

const CodeText s_offeringModes[] = {
    {LINEOFFERINGMODE_ACTIVE, "Active"},
    {LINEOFFERINGMODE_INACTIVE, "Inactive"},
};

const CodeText s_specialInfoModes[] = {
    {LINESPECIALINFO_NOCIRCUIT, "No Circuit"}, {LINESPECIALINFO_CUSTIRREG, "Customer Irregularity"},
    {LINESPECIALINFO_REORDER, "Reorder"},      {LINESPECIALINFO_UNKNOWN, "Unknown"},
    {LINESPECIALINFO_UNAVAIL, "Unavailable"},
};

const CodeText s_disconnectModes[] = {
    {LINEDISCONNECTMODE_NORMAL, "Normal"},
    {LINEDISCONNECTMODE_UNKNOWN, "Unknown"},
    {LINEDISCONNECTMODE_REJECT, "Rejected"},
    {LINEDISCONNECTMODE_PICKUP, "Pickup"},
    {LINEDISCONNECTMODE_FORWARDED, "Forwarded"},
    {LINEDISCONNECTMODE_BUSY, "Busy"},
    {LINEDISCONNECTMODE_NOANSWER, "No Answer"},
    {LINEDISCONNECTMODE_BADADDRESS, "Bad Address"},
    {LINEDISCONNECTMODE_UNREACHABLE, "Un Reachable"},
    {LINEDISCONNECTMODE_CONGESTION, "Congestion"},
    {LINEDISCONNECTMODE_INCOMPATIBLE, "Incompatible"},
    {LINEDISCONNECTMODE_UNAVAIL, "Unavailable"},
    {LINEDISCONNECTMODE_NODIALTONE, "No Dial Tone"},
};

// Privilege 0 reads as no change; a value not listed yields an empty string.
const CodeText s_privileges[] = {
    {0, "No Change"},
    {LINECALLPRIVILEGE_OWNER, "Owner"},
    {0x40, "Busy"},
};

} // namespace

CString CTapiLineApp::GetErrorText(DWORD dwError) const
{
    // Zero is the success result of the library calls and reads as Ok.
    if (dwError == 0)
        return "Ok";
    // Example: 0x80000002 gives index 1, Bad Device ID, while 0x80000004 gives index 3, a null
    // slot, so <unknown error>. Codes below 0x80000001 wrap to a huge index, but the first test
    // rejects them before the table is read.
    DWORD dwIndex = dwError - 0x80000001;
    if (dwError >= 0x80000001 && dwIndex < sizeof(s_errorTexts) / sizeof(s_errorTexts[0]) && s_errorTexts[dwIndex])
        return s_errorTexts[dwIndex];
    return szUnknownError;
}

CString CTapiLineApp::GetMessageName(DWORD dwMessage) const
{
    // Unknown messages read as <unknown error>, the same text as unknown error codes.
    return LOOKUP(s_messageNames, dwMessage, szUnknownError);
}

CString CTapiLineApp::GetCallStateText(DWORD dwState) const
{
    // A state not in the table gives an empty string.
    return LOOKUP(s_callStates, dwState, "");
}

// The meaning of dwMode depends on the state, so the state chooses which table to search. States
// with no mode table, such as idle, give an empty string.
CString CTapiLineApp::GetCallStateModeText(DWORD dwState, DWORD dwMode) const
{
    switch (dwState) {
    case LINECALLSTATE_BUSY:
        return LOOKUP(s_busyModes, dwMode, "");
    case LINECALLSTATE_CONNECTED:
        return LOOKUP(s_connectedModes, dwMode, "");
    case LINECALLSTATE_DIALTONE:
        return LOOKUP(s_dialToneModes, dwMode, "");
    case LINECALLSTATE_OFFERING:
        return LOOKUP(s_offeringModes, dwMode, "");
    case LINECALLSTATE_SPECIALINFO:
        return LOOKUP(s_specialInfoModes, dwMode, "");
    case LINECALLSTATE_DISCONNECTED:
        return LOOKUP(s_disconnectModes, dwMode, "");
    default:
        return "";
    }
}

CString CTapiLineApp::GetCallPrivilegeText(DWORD dwPrivilege) const
{
    return LOOKUP(s_privileges, dwPrivilege, "");
}

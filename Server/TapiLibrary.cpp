/*
 * Binds the telephony functions at run time. GetProcAddress fills a table of pointers from one
 * loaded module, and each TapiLib wrapper forwards to its pointer or answers
 * LINEERR_OPERATIONUNAVAIL when the pointer is null. The table lives in a function-local static
 * that loads tapi32.dll on first use, and Load replaces its contents with another module's
 * functions.
 */
#include "TapiLibrary.h"

namespace
{

// One pointer per forwarded function, typed with decltype of the header's declaration so each
// forwarding call is checked against that signature.
struct TapiFunctions {
    HMODULE hModule = nullptr;
    decltype(&::lineInitializeExA) pInitializeEx = nullptr;
    decltype(&::lineShutdown) pShutdown = nullptr;
    decltype(&::lineNegotiateAPIVersion) pNegotiateAPIVersion = nullptr;
    decltype(&::lineGetDevCapsA) pGetDevCaps = nullptr;
    decltype(&::lineOpenA) pOpen = nullptr;
    decltype(&::lineMakeCallA) pMakeCall = nullptr;
    decltype(&::lineDrop) pDrop = nullptr;
    decltype(&::lineDeallocateCall) pDeallocateCall = nullptr;
    decltype(&::lineClose) pClose = nullptr;
    decltype(&::lineGetIDA) pGetID = nullptr;
    decltype(&::lineAccept) pAccept = nullptr;
    decltype(&::lineAnswer) pAnswer = nullptr;
    decltype(&::lineSetCallPrivilege) pSetCallPrivilege = nullptr;
};

// A null module gives a null pointer without calling GetProcAddress; the cast through void* turns
// the generic procedure pointer into the exact function type.
template <class F> void Resolve(HMODULE hModule, F& pfn, LPCSTR pszName)
{
    pfn = hModule ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(hModule, pszName))) : nullptr;
}

void LoadInto(TapiFunctions& f, LPCSTR pszName)
{
    // The library loaded before stays loaded: windows and threads of its
    // line applications may still use its code.
    f = TapiFunctions();
    // Because the table was reset just above, a failed LoadLibraryA leaves every pointer null, and
    // a function the new module lacks is null rather than left over from the module before.
    f.hModule = ::LoadLibraryA(pszName);
    Resolve(f.hModule, f.pInitializeEx, "lineInitializeExA");
    Resolve(f.hModule, f.pShutdown, "lineShutdown");
    Resolve(f.hModule, f.pNegotiateAPIVersion, "lineNegotiateAPIVersion");
    Resolve(f.hModule, f.pGetDevCaps, "lineGetDevCapsA");
    Resolve(f.hModule, f.pOpen, "lineOpenA");
    Resolve(f.hModule, f.pMakeCall, "lineMakeCallA");
    Resolve(f.hModule, f.pDrop, "lineDrop");
    Resolve(f.hModule, f.pDeallocateCall, "lineDeallocateCall");
    Resolve(f.hModule, f.pClose, "lineClose");
    Resolve(f.hModule, f.pGetID, "lineGetIDA");
    Resolve(f.hModule, f.pAccept, "lineAccept");
    Resolve(f.hModule, f.pAnswer, "lineAnswer");
    Resolve(f.hModule, f.pSetCallPrivilege, "lineSetCallPrivilege");
}

TapiFunctions& Functions()
{
    // Initialised once, on the first call, by loading the default module; later calls return the
    // same table, which Load overwrites in place.
    static TapiFunctions f = [] {
        TapiFunctions loaded;
        LoadInto(loaded, "tapi32.dll");
        return loaded;
    }();
    return f;
}

} // namespace

namespace TapiLib
{

// Answers whether the module was found, even if some of its functions were not.
bool Load(LPCSTR pszName)
{
    // Calling Functions() first makes the default module load before it is replaced, so the first
    // Load still loads tapi32.dll once.
    LoadInto(Functions(), pszName);
    return Functions().hModule != nullptr;
}

// Tests the pointer, then calls through it, reading the table twice. A missing library or function
// becomes LINEERR_OPERATIONUNAVAIL, cast to LONG to match the call's result type.
#define TAPI_FORWARD(member, ...)                                                                                      \
    (Functions().member ? Functions().member(__VA_ARGS__) : (LONG)LINEERR_OPERATIONUNAVAIL)

LONG lineInitializeExA(LPHLINEAPP lphLineApp, HINSTANCE hInstance, LINECALLBACK lpfnCallback,
                       LPCSTR lpszFriendlyAppName, LPDWORD lpdwNumDevs, LPDWORD lpdwAPIVersion,
                       LPLINEINITIALIZEEXPARAMS lpParams)
{
    return TAPI_FORWARD(pInitializeEx, lphLineApp, hInstance, lpfnCallback, lpszFriendlyAppName, lpdwNumDevs,
                        lpdwAPIVersion, lpParams);
}

LONG lineShutdown(HLINEAPP hLineApp)
{
    return TAPI_FORWARD(pShutdown, hLineApp);
}

LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion, DWORD dwAPIHighVersion,
                             LPDWORD lpdwAPIVersion, LPLINEEXTENSIONID lpExtensionID)
{
    return TAPI_FORWARD(pNegotiateAPIVersion, hLineApp, dwDeviceID, dwAPILowVersion, dwAPIHighVersion, lpdwAPIVersion,
                        lpExtensionID);
}

LONG lineGetDevCapsA(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                     LPLINEDEVCAPS lpLineDevCaps)
{
    return TAPI_FORWARD(pGetDevCaps, hLineApp, dwDeviceID, dwAPIVersion, dwExtVersion, lpLineDevCaps);
}

LONG lineOpenA(HLINEAPP hLineApp, DWORD dwDeviceID, LPHLINE lphLine, DWORD dwAPIVersion, DWORD dwExtVersion,
               DWORD_PTR dwCallbackInstance, DWORD dwPrivileges, DWORD dwMediaModes,
               LPLINECALLPARAMS const lpCallParams)
{
    return TAPI_FORWARD(pOpen, hLineApp, dwDeviceID, lphLine, dwAPIVersion, dwExtVersion, dwCallbackInstance,
                        dwPrivileges, dwMediaModes, lpCallParams);
}

LONG lineMakeCallA(HLINE hLine, LPHCALL lphCall, LPCSTR lpszDestAddress, DWORD dwCountryCode,
                   LPLINECALLPARAMS const lpCallParams)
{
    return TAPI_FORWARD(pMakeCall, hLine, lphCall, lpszDestAddress, dwCountryCode, lpCallParams);
}

LONG lineDrop(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize)
{
    return TAPI_FORWARD(pDrop, hCall, lpsUserUserInfo, dwSize);
}

LONG lineDeallocateCall(HCALL hCall)
{
    return TAPI_FORWARD(pDeallocateCall, hCall);
}

LONG lineClose(HLINE hLine)
{
    return TAPI_FORWARD(pClose, hLine);
}

LONG lineGetIDA(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, LPVARSTRING lpDeviceID,
                LPCSTR lpszDeviceClass)
{
    return TAPI_FORWARD(pGetID, hLine, dwAddressID, hCall, dwSelect, lpDeviceID, lpszDeviceClass);
}

LONG lineAccept(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize)
{
    return TAPI_FORWARD(pAccept, hCall, lpsUserUserInfo, dwSize);
}

LONG lineAnswer(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize)
{
    return TAPI_FORWARD(pAnswer, hCall, lpsUserUserInfo, dwSize);
}

LONG lineSetCallPrivilege(HCALL hCall, DWORD dwCallPrivilege)
{
    return TAPI_FORWARD(pSetCallPrivilege, hCall, dwCallPrivilege);
}

} // namespace TapiLib

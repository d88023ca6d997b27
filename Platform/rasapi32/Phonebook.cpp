// The phone book: one registry key per entry.
#include "DialUp.h"

#include <string.h>

namespace
{

const char kPhonebookKey[] = "Software\\Carvelo\\Dialup\\Phonebook";
const char kLastDialKey[] = "LastDial";

// An entry's key is the phone book key with the entry name appended as a subkey. IsValidEntryName
// rejects backslashes, so a name cannot reach a deeper key.
std::string EntryKey(const char* pszEntry)
{
    return std::string(kPhonebookKey) + "\\" + pszEntry;
}

bool SetString(HKEY hKey, const char* pszValue, const std::string& str)
{
    // The size counts the terminating zero, so "555" is stored as 4 bytes.
    return RegSetValueExA(hKey, pszValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(str.c_str()),
                          (DWORD)str.size() + 1) == ERROR_SUCCESS;
}

bool SetDword(HKEY hKey, const char* pszValue, DWORD dw)
{
    return RegSetValueExA(hKey, pszValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), sizeof(dw)) ==
           ERROR_SUCCESS;
}

std::string GetString(HKEY hKey, const char* pszValue)
{
    char buffer[RAS_MaxPhoneNumber + 1];
    // cb is one byte short of the buffer, which leaves room for the terminator written below,
    // because a stored value need not end in zero. A value longer than that makes the query fail,
    // and the field then reads as an empty string.
    DWORD dwType = 0, cb = sizeof(buffer) - 1;
    if (RegQueryValueExA(hKey, pszValue, nullptr, &dwType, reinterpret_cast<BYTE*>(buffer), &cb) != ERROR_SUCCESS ||
        dwType != REG_SZ)
        return std::string();
    buffer[cb] = 0;
    return buffer;
}

DWORD GetDword(HKEY hKey, const char* pszValue)
{
    DWORD dw = 0, dwType = 0, cb = sizeof(dw);
    // A missing value, or one of another type, reads as 0. A missing string reads as empty, so
    // ReadEntry never fails on a single value.
    if (RegQueryValueExA(hKey, pszValue, nullptr, &dwType, reinterpret_cast<BYTE*>(&dw), &cb) != ERROR_SUCCESS ||
        dwType != REG_DWORD)
        return 0;
    return dw;
}

} // namespace

bool IsValidEntryName(const char* pszEntry)
{
    // A null name, an empty name or one that starts with a dot is refused.
    if (!pszEntry || !*pszEntry || *pszEntry == '.')
        return false;
    // The scan stops one character past the limit, so an overlong name is caught without reading
    // all of it. A name of exactly RAS_MaxEntryName characters passes.
    size_t n = strnlen(pszEntry, RAS_MaxEntryName + 1);
    if (n > RAS_MaxEntryName)
        return false;
    for (const char* p = pszEntry; *p; p++) {
        // The unsigned cast keeps bytes of 0x80 and above from reading as negative, so they are
        // not mistaken for control characters.
        if ((unsigned char)*p < 0x20 || *p == '\\')
            return false;
    }
    return true;
}

DWORD WriteEntry(const char* pszEntry, const PhonebookEntry& entry)
{
    // A rewritten entry keeps nothing of the earlier one.
    std::string strKey = EntryKey(pszEntry);
    // The LastDial subkey goes with the tree. A failure here is ignored, which covers an entry
    // that does not exist yet.
    RegDeleteTreeA(HKEY_CURRENT_USER, strKey.c_str());
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, strKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS)
        return ERROR_CANNOT_WRITE_PHONEBOOK;
    // The first failed write stops the rest. The key stays partly written, and the caller gets
    // ERROR_CANNOT_WRITE_PHONEBOOK.
    bool bOk = SetDword(hKey, "Options", entry.dwOptions) &&
               SetString(hKey, "LocalPhoneNumber", entry.strLocalPhoneNumber) &&
               SetDword(hKey, "NetProtocols", entry.dwNetProtocols) &&
               SetDword(hKey, "FramingProtocol", entry.dwFramingProtocol) &&
               SetString(hKey, "DeviceType", entry.strDeviceType) && SetString(hKey, "DeviceName", entry.strDeviceName);
    RegCloseKey(hKey);
    return bOk ? 0 : ERROR_CANNOT_WRITE_PHONEBOOK;
}

bool ReadEntry(const char* pszEntry, PhonebookEntry& entry)
{
    HKEY hKey = nullptr;
    // Only a missing key fails. RasDialA turns that into ERROR_CANNOT_FIND_PHONEBOOK_ENTRY.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, EntryKey(pszEntry).c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    entry.dwOptions = GetDword(hKey, "Options");
    entry.strLocalPhoneNumber = GetString(hKey, "LocalPhoneNumber");
    entry.dwNetProtocols = GetDword(hKey, "NetProtocols");
    entry.dwFramingProtocol = GetDword(hKey, "FramingProtocol");
    entry.strDeviceType = GetString(hKey, "DeviceType");
    entry.strDeviceName = GetString(hKey, "DeviceName");
    RegCloseKey(hKey);
    return true;
}

void WriteLastDial(const char* pszEntry, const LastDial& dial)
{
    // The record lives under the entry's own key, so rewriting the entry with WriteEntry clears
    // it. Failures are dropped silently.
    std::string strKey = EntryKey(pszEntry) + "\\" + kLastDialKey;
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, strKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS)
        return;
    SetString(hKey, "PhoneNumber", dial.strPhoneNumber);
    SetString(hKey, "CallbackNumber", dial.strCallbackNumber);
    SetString(hKey, "UserName", dial.strUserName);
    SetString(hKey, "Domain", dial.strDomain);
    RegCloseKey(hKey);
}

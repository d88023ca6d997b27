/*
 * Builds the modem line list from the registry, taking the whole key from the current user when it
 * opens and from the machine otherwise. Each subkey, in name order, becomes a line when it has a
 * non-empty Name and a valid COM port; Init, DialTimeout and GuardTime get defaults.
 * DialableNumber filters a number for the "ATD" command.
 */
#include "ModemLines.h"

#include <algorithm>
#include <string.h>

namespace
{

const char kLinesKey[] = "Software\\Carvelo\\Telephony\\Lines";

bool ReadString(HKEY hKey, const char* pszValue, std::string& str)
{
    char buffer[256];
    // One byte is left spare so the terminator always fits; a longer value fails the query and
    // counts as absent.
    DWORD dwType = 0, cb = sizeof(buffer) - 1;
    if (RegQueryValueExA(hKey, pszValue, nullptr, &dwType, reinterpret_cast<BYTE*>(buffer), &cb) != ERROR_SUCCESS ||
        dwType != REG_SZ)
        return false;
    buffer[cb] = 0;
    str = buffer;
    return true;
}

DWORD ReadDword(HKEY hKey, const char* pszValue, DWORD dwDefault)
{
    DWORD dwValue = 0, dwType = 0, cb = sizeof(dwValue);
    if (RegQueryValueExA(hKey, pszValue, nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue), &cb) != ERROR_SUCCESS ||
        dwType != REG_DWORD)
        return dwDefault;
    return dwValue;
}

// "COM1" to "COM256" only: the setting never names another device or path.
bool IsComPort(const std::string& str)
{
    if (str.size() < 4 || str.size() > 6 || _strnicmp(str.c_str(), "COM", 3) != 0)
        return false;
    if (!std::all_of(str.begin() + 3, str.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return false;
    int n = atoi(str.c_str() + 3);
    // The size limit caps the digits at three, and a leading zero is refused, so "COM01" fails
    // while "COM12" passes.
    return n >= 1 && n <= 256 && str[3] != '0';
}

} // namespace

std::vector<LineConfig> ReadLineConfig()
{
    std::vector<LineConfig> lines;
    HKEY hLines = nullptr;
    // The machine key is read only when the user key is missing; the two are never merged.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kLinesKey, 0, KEY_READ, &hLines) != ERROR_SUCCESS &&
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLinesKey, 0, KEY_READ, &hLines) != ERROR_SUCCESS)
        return lines;

    std::vector<std::string> names;
    char szName[256];
    for (DWORD i = 0; i < 1000; i++) {
        DWORD cch = sizeof(szName);
        if (RegEnumKeyExA(hLines, i, szName, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.push_back(szName);
    }
    // This is string order, so subkey "10" comes before "2".
    std::sort(names.begin(), names.end());

    for (const std::string& strKey : names) {
        HKEY hLine = nullptr;
        if (RegOpenKeyExA(hLines, strKey.c_str(), 0, KEY_READ, &hLine) != ERROR_SUCCESS)
            continue;
        LineConfig line;
        bool bValid = ReadString(hLine, "Name", line.strName) && !line.strName.empty() &&
                      ReadString(hLine, "Port", line.strPort) && IsComPort(line.strPort);
        if (!ReadString(hLine, "Init", line.strInit) || line.strInit.empty())
            line.strInit = "ATZ";
        // The setting is in seconds: the default 60 gives 60000 ms.
        line.dwDialTimeoutMs = ReadDword(hLine, "DialTimeout", 60) * 1000;
        line.dwGuardMs = ReadDword(hLine, "GuardTime", 1000);
        RegCloseKey(hLine);
        // A skipped subkey moves every later line up one id.
        if (bValid)
            lines.push_back(line);
    }
    RegCloseKey(hLines);
    return lines;
}

std::string DialableNumber(const char* pszNumber)
{
    // What fits the modem's command line after "ATD".
    const size_t kMaxDialLength = 64;
    std::string str;
    if (!pszNumber)
        return str;
    for (const char* p = pszNumber; *p; p++) {
        if (!strchr("0123456789*#,WwPpTt!@", *p))
            continue;
        // Other characters are dropped without counting, so "555-0100" gives "5550100"; a 65th
        // kept character empties the result.
        if (str.size() == kMaxDialLength)
            return std::string(); // never a number cut short
        str += *p;
    }
    return str;
}

/*
 * Reads the dial-up number, local number, user name and password from the Dialup subkey of the
 * settings key, looking in the machine's key before the user's. The password is kept protected
 * with the system's data protection, as DIALUP_PROTECTED_PREFIX followed by the protected bytes in
 * hex. Load clears every field, then reads each text and checks it against its RAS field size. It
 * unprotects the password, or takes a password found in the clear and tries to write it back
 * protected. On any failure the password is wiped.
 */
#include "DialupSettings.h"

#include "SettingsDlg.h"

#include <wincrypt.h>

#include <string.h>

#include <vector>

namespace
{

const WCHAR kDescription[] = L"Carvelo";
// LOCAL_MACHINE lets any account on this machine unprotect the value; UI_FORBIDDEN keeps the
// system from prompting.
const DWORD kProtectFlags = CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN;
// Room for a protected password of PWLEN characters in hex.
const DWORD kMaxValue = 4096;

// Accepts digits in either case and answers -1 for anything else; ProtectSecret writes only
// lowercase digits.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The Dialup subkey of the machine's settings key, else of the user's; for
// writing too when the account may. Null when neither exists.
HKEY OpenDialupKey(bool* pbWritable)
{
    const CString strKey = CString(SETTINGS_KEY) + "\\" DIALUP_SUBKEY;
    // Each root is tried for read and write before read-only, so a read-only machine key is still
    // chosen over a writable user key.
    for (HKEY hRoot : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY hKey = nullptr;
        if (RegOpenKeyExA(hRoot, strKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &hKey) == ERROR_SUCCESS) {
            *pbWritable = true;
            return hKey;
        }
        if (RegOpenKeyExA(hRoot, strKey, 0, KEY_QUERY_VALUE, &hKey) == ERROR_SUCCESS) {
            *pbWritable = false;
            return hKey;
        }
    }
    return nullptr;
}

// A text value (an expandable one expanded) into a buffer: empty when missing or not a text; false when it does
// not fit.
bool ReadText(HKEY hKey, const char* pszName, char* pszText, DWORD cbText)
{
    pszText[0] = 0;
    // One byte is held back so a stored value without its terminator can still be ended at
    // pszText[cb].
    DWORD dwType = 0, cb = cbText - 1;
    const LONG lResult = RegQueryValueExA(hKey, pszName, nullptr, &dwType, (BYTE*)pszText, &cb);
    if (lResult == ERROR_MORE_DATA)
        return false;
    // A missing value or a non-text value reads as empty and counts as success.
    if (lResult != ERROR_SUCCESS || (dwType != REG_SZ && dwType != REG_EXPAND_SZ)) {
        pszText[0] = 0;
        return true;
    }
    pszText[cb] = 0;
    // Only an expandable value goes through ExpandSettingText, and its answer decides whether the
    // text fit.
    return dwType == REG_SZ || ExpandSettingText(pszText, cbText);
}

// A text value that must fit a field of cchField characters and its end.
bool ReadField(HKEY hKey, const char* pszName, size_t cchField, CString& str)
{
    char szText[kMaxValue];
    // cchField counts the terminator, so RAS_MaxPhoneNumber + 1 admits a number of at most
    // RAS_MaxPhoneNumber characters.
    if (!ReadText(hKey, pszName, szText, sizeof(szText)) || strlen(szText) >= cchField)
        return false;
    str = szText;
    return true;
}

} // namespace

CString ProtectSecret(const char* pszSecret)
{
    // The length comes from strlen, so the terminator is not protected.
    DATA_BLOB in = {(DWORD)strlen(pszSecret), (BYTE*)pszSecret};
    DATA_BLOB out = {};
    if (!CryptProtectData(&in, kDescription, nullptr, nullptr, nullptr, kProtectFlags, &out))
        return CString();
    static const char kDigits[] = "0123456789abcdef";
    CString str = DIALUP_PROTECTED_PREFIX;
    // Each protected byte becomes two lowercase digits, high nibble first: the byte 0x3A is
    // written "3a".
    for (DWORD i = 0; i < out.cbData; i++) {
        const char hex[3] = {kDigits[out.pbData[i] >> 4], kDigits[out.pbData[i] & 15], 0};
        str += hex;
    }
    LocalFree(out.pbData);
    return str;
}

bool UnprotectSecret(const char* pszText, char* pszSecret, size_t cbSecret)
{
    const size_t cchPrefix = strlen(DIALUP_PROTECTED_PREFIX);
    if (strncmp(pszText, DIALUP_PROTECTED_PREFIX, cchPrefix) != 0)
        return false;
    const char* pszHex = pszText + cchPrefix;
    const size_t cchHex = strlen(pszHex);
    // The hex part must be non-empty and of even length, two digits per byte.
    if (cchHex == 0 || cchHex % 2 != 0)
        return false;
    std::vector<BYTE> bytes(cchHex / 2);
    for (size_t i = 0; i < bytes.size(); i++) {
        const int nHigh = HexDigit(pszHex[2 * i]), nLow = HexDigit(pszHex[2 * i + 1]);
        if (nHigh < 0 || nLow < 0)
            return false;
        bytes[i] = (BYTE)(nHigh << 4 | nLow);
    }
    DATA_BLOB in = {(DWORD)bytes.size(), bytes.data()};
    DATA_BLOB out = {};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    // The secret must leave room for the terminator and hold no zero byte, since a zero would cut
    // the text short.
    const bool bFits = out.cbData < cbSecret && !memchr(out.pbData, 0, out.cbData);
    if (bFits) {
        memcpy(pszSecret, out.pbData, out.cbData);
        pszSecret[out.cbData] = 0;
    }
    // The clear secret in the system's buffer is wiped before that buffer is freed.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bFits;
}

CDialupSettings::CDialupSettings() : m_bLeftInClear(false)
{
    memset(m_szPassword, 0, sizeof(m_szPassword));
}

CDialupSettings::~CDialupSettings()
{
    SecureZeroMemory(m_szPassword, sizeof(m_szPassword));
}

CDialupSettings::Result CDialupSettings::Load()
{
    // Every field is cleared first, so a missing key or a missing value leaves it empty with
    // DIALUP_OK.
    m_strNumber.Empty();
    m_strLocalNumber.Empty();
    m_strUserName.Empty();
    SecureZeroMemory(m_szPassword, sizeof(m_szPassword));
    m_bLeftInClear = false;

    bool bWritable = false;
    HKEY hKey = OpenDialupKey(&bWritable);
    if (!hKey)
        return DIALUP_OK;
    Result result = DIALUP_OK;
    char szValue[kMaxValue];
    // The reads stop at the first failure, and the fields after it stay empty.
    if (!ReadField(hKey, DIALUP_NUMBER, RAS_MaxPhoneNumber + 1, m_strNumber) ||
        !ReadField(hKey, DIALUP_LOCAL_NUMBER, RAS_MaxPhoneNumber + 1, m_strLocalNumber) ||
        !ReadField(hKey, DIALUP_USER_NAME, UNLEN + 1, m_strUserName) ||
        !ReadText(hKey, DIALUP_PASSWORD, szValue, sizeof(szValue))) {
        result = DIALUP_TOO_LONG;
    } else if (strncmp(szValue, DIALUP_PROTECTED_PREFIX, strlen(DIALUP_PROTECTED_PREFIX)) == 0) {
        if (!UnprotectSecret(szValue, m_szPassword, sizeof(m_szPassword)))
            result = DIALUP_SECRET_UNREADABLE;
    } else if (strlen(szValue) >= sizeof(m_szPassword)) {
        result = DIALUP_TOO_LONG;
    } else if (szValue[0]) {
        // Written in the clear: used as it is, and kept protected from now on.
        strcpy(m_szPassword, szValue);
        const CString strProtected = ProtectSecret(m_szPassword);
        // The password is still used when it cannot be written back; the flag is set when
        // protection failed, the key is read-only, or the write failed.
        m_bLeftInClear = strProtected.IsEmpty() || !bWritable ||
                         RegSetValueExA(hKey, DIALUP_PASSWORD, 0, REG_SZ, (const BYTE*)(const char*)strProtected,
                                        (DWORD)strProtected.GetLength() + 1) != ERROR_SUCCESS;
    }
    // The buffer may hold the password in the clear or protected, so it is wiped in every case.
    SecureZeroMemory(szValue, sizeof(szValue));
    RegCloseKey(hKey);
    // On any error the password is wiped, so no partial or unchecked secret is left behind.
    if (result != DIALUP_OK)
        SecureZeroMemory(m_szPassword, sizeof(m_szPassword));
    return result;
}

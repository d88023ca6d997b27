// The dial-up settings: the values of the subkey "Dialup" of the settings key,
// read at each dial-up attempt.
#pragma once

#include "Framework/Afx.h"

#include <ras.h>

#define DIALUP_SUBKEY "Dialup"
// Dialled after the settings' dial prefix.
#define DIALUP_NUMBER "Number"
// The phone-book entry's own number.
#define DIALUP_LOCAL_NUMBER "LocalNumber"
#define DIALUP_USER_NAME "UserName"
// Kept protected: DIALUP_PROTECTED_PREFIX and the protected bytes in hex. A
// value without the prefix is a password written in the clear.
#define DIALUP_PASSWORD "Password"
#define DIALUP_PROTECTED_PREFIX "protected:"

class CDialupSettings
{
public:
    enum Result {
        DIALUP_OK,
        // A value does not fit its dial-up field.
        DIALUP_TOO_LONG,
        // The protected password is not one this machine protected.
        DIALUP_SECRET_UNREADABLE,
    };

    CDialupSettings();
    // Wipes the password.
    ~CDialupSettings();
    CDialupSettings(const CDialupSettings&) = delete;
    CDialupSettings& operator=(const CDialupSettings&) = delete;

    // Reads the subkey under the machine's settings key, else under the
    // user's; missing values are empty. A password found in the clear is
    // written back protected.
    Result Load();

    CString m_strNumber;
    CString m_strLocalNumber;
    CString m_strUserName;
    char m_szPassword[PWLEN + 1];
    // Load found the password in the clear and could not write it back protected.
    bool m_bLeftInClear;
};

// The secret protected for this machine, as the password value keeps it;
// empty when the system cannot protect it.
CString ProtectSecret(const char* pszSecret);
// The secret of a text made by ProtectSecret on this machine, into a buffer;
// false when the text is no such one or the secret does not fit.
bool UnprotectSecret(const char* pszText, char* pszSecret, size_t cbSecret);

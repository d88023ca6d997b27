// The configured modem lines, shared by the telephony provider and the dial-up
// stand-in.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

// One configured modem line.
struct LineConfig {
    std::string strName;
    std::string strPort; // "COMn"
    std::string strInit;
    DWORD dwDialTimeoutMs;
    DWORD dwGuardMs;
};

// The lines in the order of their line device ids.
std::vector<LineConfig> ReadLineConfig();

// Keeps only the characters a dial string may hold; empty when none are left
// or too many.
std::string DialableNumber(const char* pszNumber);

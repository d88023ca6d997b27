// The application object.
#pragma once

#include "Framework/Afx.h"

class CCarveloApp : public CWinApp
{
public:
    CCarveloApp();
    BOOL InitInstance() override;
    // Ends telephony, so that a modem call still hanging up is hung up before the program ends.
    int ExitInstance() override;
};

extern CCarveloApp theApp;

// Cuts a program path to its folder: at the last '/' or, when there is none, at the last '\'.
// False when the path holds neither; it is then left as it was.
bool CutToProgramFolder(char* pszPath);

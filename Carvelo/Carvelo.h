// The application object.
#pragma once

#include "Framework/Afx.h"

class CCarveloApp : public CWinApp
{
public:
    CCarveloApp();
    BOOL InitInstance() override;
};

extern CCarveloApp theApp;

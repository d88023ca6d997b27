// Why a file that exists could not be opened, in the words the program's messages use.
#pragma once

#include "DatabaseCtrl.h"
#include "Framework/Afx.h"

// Each reason asks something else of the user.
enum OpenProblem { OPEN_HELD, OPEN_FOLDER, OPEN_DENIED, OPEN_OTHER };

// The reason of a load that found its file LOAD_UNOPENED or LOAD_FOLDER, with the system's error code.
OpenProblem OpenProblemOf(CDatabaseCtrl::LoadResult result, DWORD dwError);
// What comes after "cannot be opened": the reason in words, without a full stop. pszFolder names the folder the
// file is in ("the program's folder").
CString OpenProblemText(OpenProblem problem, DWORD dwError, const char* pszFolder);

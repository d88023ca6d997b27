// The application framework: include this one header.
#pragma once

#include "AfxCore.h"
#include "AfxString.h"
#include "AfxFile.h"
#include "AfxWin.h"
#include "AfxCtrls.h"
#include "AfxThread.h"
#include "AfxSock.h"

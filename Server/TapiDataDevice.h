// A line device whose connected data-modem call is read by a reader thread of
// its own through the modem's serial handle, and written from the UI thread.
#pragma once

#include "TapiDevice.h"

#include <atomic>

class CTapiDataDevice : public CTapiDevice, public CWinThread
{
    DECLARE_DYNCREATE(CTapiDataDevice)

public:
    CTapiDataDevice();
    ~CTapiDataDevice() override;

    bool Drop() override;
    // Opens the connected call's channel and starts the reader; while a
    // channel is open it does nothing.
    virtual void OpenDataChannel();
    // Called on the reader thread for every chunk read; the handler owns the
    // chunk (allocated with malloc, released with free).
    virtual void OnReceiveData(BYTE* pChunk, int nLength);

    bool Write(const void* pData, int nLength);
    int Read(void* pBuffer, int nSize);
    bool WriteString(LPCSTR psz);
    bool WriteString(const CString& str) { return WriteString((LPCSTR)str); }
    bool WriteChar(char ch) { return Write(&ch, 1); }

    BOOL InitInstance() override { return TRUE; }
    int Run() override;

    std::atomic<HANDLE> m_hComm{nullptr};

protected:
    DECLARE_MESSAGE_MAP()

private:
    void EndReader();
    HANDLE m_hStop; // set to end the reader, whatever it waits for
};

// A 24-byte VARSTRING with its total size set.
LPVARSTRING AllocVarString();

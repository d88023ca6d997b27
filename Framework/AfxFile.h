// CFile: unbuffered file access over a Win32 file handle.
#pragma once

#include "AfxString.h"

// Thrown by CFile with a cause from the enum below, the Win32 code behind it and the file's name.
class CFileException
{
public:
    // Causes are numbered from 0, and none (0) means no error.
    enum {
        none,
        generic,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };
    CFileException(int cause, LONG lOsError, const char* pszFileName)
        : m_cause(cause), m_lOsError(lOsError), m_strFileName(pszFileName)
    {
    }
    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
    static int OsErrorToException(LONG lOsError);
};

class CFile
{
public:
    // Open reads access from the low two bits and sharing from the bits under 0x70. typeText and
    // typeBinary are not looked at by Open.
    enum OpenFlags {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    // These are handed to SetFilePointerEx unchanged as the move method.
    enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };

    // A default object holds no file until Open succeeds.
    CFile() = default;
    // Opens the file; throws CFileException when it cannot.
    CFile(const char* pszFileName, UINT nOpenFlags);
    // Closes through Abort, so errors from closing are dropped.
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens the file; answers FALSE (and fills *pError when given) when it cannot.
    virtual BOOL Open(const char* pszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
    virtual UINT Read(void* lpBuf, UINT nCount);
    virtual void Write(const void* lpBuf, UINT nCount);
    virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    virtual ULONGLONG GetLength() const;
    virtual ULONGLONG GetPosition() const;
    virtual void Flush();
    virtual void Close();
    // Closes without reporting errors and may be called on a closed object.
    void Abort();
    CString GetFilePath() const { return m_strFileName; }

    // INVALID_HANDLE_VALUE marks no open file; Open, Close, Abort, Flush and the destructor test
    // for it.
    HANDLE m_hFile = INVALID_HANDLE_VALUE;

private:
    // Holds the name of the last Open, whether or not it succeeded, and is what exceptions report.
    CString m_strFileName;
    [[noreturn]] void ThrowOsError(LONG lOsError) const;
};

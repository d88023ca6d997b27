/*
 * Opens, reads, writes, positions and closes a Win32 file handle held in CFile, and maps Win32
 * error codes to CFileException causes. Open turns the access, share and create flags into
 * CreateFileA arguments, and the throwing constructor wraps it. Read, Write, Seek, GetLength,
 * GetPosition, Flush and Close report failures by throwing a CFileException that carries the OS
 * error and the file name through ThrowOsError. Close throws when CloseHandle fails, while Abort
 * and the destructor close silently. Close and Abort leave m_hFile at INVALID_HANDLE_VALUE, so a
 * later close does nothing.
 */
#include "AfxFile.h"

// Unlisted codes become generic. The causes removeCurrentDir, directoryFull, badSeek and hardIO
// are never produced here.
int CFileException::OsErrorToException(LONG lOsError)
{
    switch (lOsError) {
    case NO_ERROR:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return generic;
    }
}

CFile::CFile(const char* pszFileName, UINT nOpenFlags)
{
    // e starts with cause none. Open overwrites the cause and OS error only on failure, and it is
    // that filled-in object that gets thrown.
    CFileException e(CFileException::none, 0, pszFileName);
    if (!Open(pszFileName, nOpenFlags, &e))
        throw e;
}

CFile::~CFile()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        Abort();
}

BOOL CFile::Open(const char* pszFileName, UINT nOpenFlags, CFileException* pError)
{
    // Reopening an open object first closes the old handle, with any close error ignored.
    if (m_hFile != INVALID_HANDLE_VALUE)
        Abort();
    m_strFileName = pszFileName;

    DWORD access;
    // From the low two bits, 0 is read and 1 is write. Both 2 and the unnamed value 3 give
    // read/write.
    switch (nOpenFlags & 3) {
    case modeRead:
        access = GENERIC_READ;
        break;
    case modeWrite:
        access = GENERIC_WRITE;
        break;
    default:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    }
    DWORD share;
    // Only bits 0x70 take part. Unnamed combinations such as 0x50 fall to the default with
    // shareCompat.
    switch (nOpenFlags & 0x70) {
    case shareExclusive:
        share = 0;
        break;
    case shareDenyWrite:
        share = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        share = FILE_SHARE_WRITE;
        break;
    case shareDenyNone:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    default:
        share = 0;
        break; // compatibility mode is exclusive
    }
    DWORD create;
    // modeCreate alone creates or truncates. Adding modeNoTruncate keeps an existing file's
    // contents. Without modeCreate the file must already exist.
    if (nOpenFlags & modeCreate)
        create = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    else
        create = OPEN_EXISTING;
    // The handle is inheritable by child processes unless modeNoInherit is given.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, !(nOpenFlags & modeNoInherit)};

    HANDLE h = ::CreateFileA(pszFileName, access, share, &sa, create, FILE_ATTRIBUTE_NORMAL, nullptr);
    // On failure m_hFile stays invalid, but m_strFileName already holds the attempted name.
    if (h == INVALID_HANDLE_VALUE) {
        if (pError) {
            LONG err = (LONG)::GetLastError();
            pError->m_lOsError = err;
            pError->m_cause = CFileException::OsErrorToException(err);
            pError->m_strFileName = pszFileName;
        }
        return FALSE;
    }
    m_hFile = h;
    return TRUE;
}

void CFile::ThrowOsError(LONG lOsError) const
{
    throw CFileException(CFileException::OsErrorToException(lOsError), lOsError, m_strFileName);
}

UINT CFile::Read(void* lpBuf, UINT nCount)
{
    DWORD n = 0;
    // A zero count skips ReadFile and returns 0. At end of file the count returned is smaller than
    // nCount, or 0, without throwing.
    if (nCount && !::ReadFile(m_hFile, lpBuf, nCount, &n, nullptr))
        ThrowOsError((LONG)::GetLastError());
    return n;
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    DWORD n = 0;
    if (nCount && !::WriteFile(m_hFile, lpBuf, nCount, &n, nullptr))
        ThrowOsError((LONG)::GetLastError());
    // A write that succeeds but moves fewer bytes than asked is reported as disk full.
    if (n != nCount)
        throw CFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

// nFrom is passed straight through as the move method, so begin, current and end must equal
// FILE_BEGIN, FILE_CURRENT and FILE_END. The result is the new absolute position.
ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom)
{
    LARGE_INTEGER off, pos;
    off.QuadPart = lOff;
    if (!::SetFilePointerEx(m_hFile, off, &pos, nFrom))
        ThrowOsError((LONG)::GetLastError());
    return (ULONGLONG)pos.QuadPart;
}

ULONGLONG CFile::GetLength() const
{
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(m_hFile, &size))
        ThrowOsError((LONG)::GetLastError());
    return (ULONGLONG)size.QuadPart;
}

ULONGLONG CFile::GetPosition() const
{
    LARGE_INTEGER zero, pos;
    zero.QuadPart = 0;
    // Moving by zero from the current spot reads the position without changing it.
    if (!::SetFilePointerEx(m_hFile, zero, &pos, FILE_CURRENT))
        ThrowOsError((LONG)::GetLastError());
    return (ULONGLONG)pos.QuadPart;
}

void CFile::Flush()
{
    // On a closed file this does nothing.
    if (m_hFile != INVALID_HANDLE_VALUE && !::FlushFileBuffers(m_hFile))
        ThrowOsError((LONG)::GetLastError());
}

void CFile::Close()
{
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    BOOL ok = ::CloseHandle(m_hFile);
    // The handle is cleared before any throw, so the destructor will not close it a second time.
    m_hFile = INVALID_HANDLE_VALUE;
    if (!ok)
        ThrowOsError((LONG)::GetLastError());
}

void CFile::Abort()
{
    if (m_hFile != INVALID_HANDLE_VALUE) {
        ::CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
}

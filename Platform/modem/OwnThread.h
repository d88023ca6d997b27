// A thread that keeps its object alive until it ends: the object may then go
// on that thread, and nothing ever waits for the thread to let it go.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <memory>

template <class T> DWORD WINAPI OwnThreadEntry(LPVOID pParam)
{
    auto* pReference = static_cast<std::shared_ptr<T>*>(pParam);
    std::shared_ptr<T> object = std::move(*pReference);
    delete pReference;
    object->Run();
    return 0;
}

// Runs object->Run() on a new thread; its handle, or null.
template <class T> HANDLE StartOwnThread(const std::shared_ptr<T>& object)
{
    auto* pReference = new std::shared_ptr<T>(object);
    HANDLE hThread = CreateThread(nullptr, 0, OwnThreadEntry<T>, pReference, 0, nullptr);
    if (!hThread)
        delete pReference;
    return hThread;
}

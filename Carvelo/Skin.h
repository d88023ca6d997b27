// The skin object of a dialog.
#pragma once

#include "linklist.h"
#include "SkinTokenizer.h"

class CSkin : public CLinkNode<CSkin>
{
public:
    CSkin();
    virtual ~CSkin();
    CSkin(const CSkin&) = delete;
    CSkin& operator=(const CSkin&) = delete;

    // Variables; names are compared without regard to case.
    void SetVariable(const char* pszName, const char* pszValue);
    const char* GetVariable(const char* pszName);
    void DeleteVariable(const char* pszName);

protected:
    CSkinVariable* FindVariable(const char* pszName);

    CLinkList<CSkinVariable> m_variables;
};

/*
 * Keeps the skin's named variables in a linked list that is searched front to back with
 * SkinWordIs. Setting a name drops any variable found under it and appends a new one at the tail,
 * so a name set repeatedly through SetVariable has one entry at a time.
 */
#include "Skin.h"

CSkin::CSkin()
{
}

CSkin::~CSkin()
{
    m_variables.RemoveAll(true);
}

CSkinVariable* CSkin::FindVariable(const char* pszName)
{
    for (CSkinVariable* pVar = m_variables.GetHead(); pVar; pVar = pVar->GetNext()) {
        if (SkinWordIs(pVar->GetName(), pszName))
            return pVar;
    }
    return nullptr;
}

void CSkin::SetVariable(const char* pszName, const char* pszValue)
{
    // Copy first: the texts given may belong to the variable that is replaced.
    CSkinVariable* pNew = new CSkinVariable(pszName, pszValue);
    // Deleting a null pointer does nothing, so a name not set before simply gains its new variable
    // at the tail.
    delete FindVariable(pszName);
    m_variables.AddTail(pNew);
}

const char* CSkin::GetVariable(const char* pszName)
{
    CSkinVariable* pVar = FindVariable(pszName);
    // Null when no variable of that name exists.
    return pVar ? pVar->GetValue() : nullptr;
}

void CSkin::DeleteVariable(const char* pszName)
{
    delete FindVariable(pszName);
}

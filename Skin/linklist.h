// Intrusive doubly linked list of the skin engine. A listable class T derives
// from CLinkNode<T>; the links live inside the objects, so adding and removing
// never allocate. A list does not own its nodes.
#pragma once

#include "Framework/AfxCore.h"

namespace linklist_detail
{

// Reads the pointer back through a volatile, so a check of 'this' survives the
// compiler's assumption that 'this' is never NULL.
inline bool IsGiven(const void* p)
{
    const void* volatile q = p;
    return q != nullptr;
}

} // namespace linklist_detail

#ifdef _DEBUG
#define LINK_ASSERT_THIS() (linklist_detail::IsGiven(this) ? (void)0 : AfxAssertFailed(__FILE__, __LINE__, "this"))
#define LINK_ASSERT_THIS_T(t)                                                                                          \
    ((linklist_detail::IsGiven(this) && linklist_detail::IsGiven(t))                                                   \
         ? (void)0                                                                                                     \
         : AfxAssertFailed(__FILE__, __LINE__, "this && t"))
#else
#define LINK_ASSERT_THIS() ((void)0)
#define LINK_ASSERT_THIS_T(t) ((void)0)
#endif

template <class T> class CLinkList;

template <class T> class CLinkNode
{
public:
    CLinkNode() : m_nRefCount(1), m_pNext(nullptr), m_pPrev(nullptr), m_pOwner(nullptr) {}
    CLinkNode(const CLinkNode&) = delete;
    CLinkNode& operator=(const CLinkNode&) = delete;

    // A node deleted while listed leaves its list first.
    virtual ~CLinkNode()
    {
        LINK_ASSERT_THIS();
        if (m_pOwner)
            m_pOwner->Unlink(this);
    }

    T* GetNext()
    {
        LINK_ASSERT_THIS();
        return m_pNext;
    }
    const T* GetNext() const
    {
        LINK_ASSERT_THIS();
        return m_pNext;
    }
    T* GetPrev()
    {
        LINK_ASSERT_THIS();
        return m_pPrev;
    }
    const T* GetPrev() const
    {
        LINK_ASSERT_THIS();
        return m_pPrev;
    }

    // Lowers the reference count; at 0 the node is deleted. Returns the new count.
    int Release()
    {
        int nCount = --m_nRefCount;
        if (nCount == 0)
            delete this;
        return nCount;
    }

private:
    friend class CLinkList<T>;

    int m_nRefCount;
    T* m_pNext;
    T* m_pPrev;
    CLinkList<T>* m_pOwner;
};

template <class T> class CLinkList
{
public:
    CLinkList() : m_pHead(nullptr), m_pTail(nullptr), m_nCount(0) {}
    CLinkList(const CLinkList&) = delete;
    CLinkList& operator=(const CLinkList&) = delete;

    // Unlinks the nodes without deleting them.
    virtual ~CLinkList() { RemoveAll(false); }

    T* GetHead()
    {
        LINK_ASSERT_THIS();
        return m_pHead;
    }
    const T* GetHead() const
    {
        LINK_ASSERT_THIS();
        return m_pHead;
    }
    T* GetTail()
    {
        LINK_ASSERT_THIS();
        return m_pTail;
    }
    const T* GetTail() const
    {
        LINK_ASSERT_THIS();
        return m_pTail;
    }
    int GetCount() const
    {
        LINK_ASSERT_THIS();
        return m_nCount;
    }

    // The node must not be in a list.
    void AddHead(T* t)
    {
        LINK_ASSERT_THIS_T(t);
        CLinkNode<T>* node = t;
        node->m_pNext = m_pHead;
        node->m_pPrev = nullptr;
        if (m_pHead)
            Node(m_pHead)->m_pPrev = t;
        else
            m_pTail = t;
        node->m_pOwner = this;
        m_pHead = t;
        m_nCount++;
    }

    // The node must not be in a list.
    void AddTail(T* t)
    {
        LINK_ASSERT_THIS_T(t);
        CLinkNode<T>* node = t;
        node->m_pNext = nullptr;
        node->m_pPrev = m_pTail;
        if (m_pTail)
            Node(m_pTail)->m_pNext = t;
        else
            m_pHead = t;
        node->m_pOwner = this;
        m_pTail = t;
        m_nCount++;
    }

    // The node must be in this list.
    T* Remove(T* t)
    {
        LINK_ASSERT_THIS_T(t);
        Unlink(t);
        return t;
    }

    void RemoveAll(bool bDeleteNodes)
    {
        while (m_pHead) {
            T* t = Remove(m_pHead);
            if (bDeleteNodes)
                delete t;
        }
    }

private:
    friend class CLinkNode<T>;

    static CLinkNode<T>* Node(T* t) { return t; }

    // Works on the base part only, so the node's destructor can use it after
    // the derived part is gone.
    void Unlink(CLinkNode<T>* node)
    {
        if (node->m_pNext)
            Node(node->m_pNext)->m_pPrev = node->m_pPrev;
        else
            m_pTail = node->m_pPrev;
        if (node->m_pPrev)
            Node(node->m_pPrev)->m_pNext = node->m_pNext;
        else
            m_pHead = node->m_pNext;
        node->m_pNext = nullptr;
        node->m_pPrev = nullptr;
        node->m_pOwner = nullptr;
        m_nCount--;
    }

    T* m_pHead;
    T* m_pTail;
    int m_nCount;
};

// The intrusive list template of the skin engine.
#include "Skin/linklist.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <vector>

namespace
{

// s_nAlive counts live items so the tests can tell whether the list deleted nodes; the override
// shows CLinkNode has a virtual destructor.
class CItem : public CLinkNode<CItem>
{
public:
    explicit CItem(int nId) : m_nId(nId) { s_nAlive++; }
    ~CItem() override { s_nAlive--; }
    int m_nId;
    static int s_nAlive;
};
int CItem::s_nAlive = 0;

std::vector<int> Forwards(CLinkList<CItem>& list)
{
    std::vector<int> ids;
    for (CItem* p = list.GetHead(); p; p = p->GetNext())
        ids.push_back(p->m_nId);
    return ids;
}

std::vector<int> Backwards(CLinkList<CItem>& list)
{
    std::vector<int> ids;
    for (CItem* p = list.GetTail(); p; p = p->GetPrev())
        ids.insert(ids.begin(), p->m_nId);
    return ids;
}

// Both walks agree, the ends have no outer links and the count matches.
void ExpectList(CLinkList<CItem>& list, const std::vector<int>& ids)
{
    EXPECT_EQ(Forwards(list), ids);
    EXPECT_EQ(Backwards(list), ids);
    EXPECT_EQ(list.GetCount(), (int)ids.size());
    if (ids.empty()) {
        EXPECT_EQ(list.GetHead(), nullptr);
        EXPECT_EQ(list.GetTail(), nullptr);
    } else {
        EXPECT_EQ(list.GetHead()->GetPrev(), nullptr);
        EXPECT_EQ(list.GetTail()->GetNext(), nullptr);
    }
}

TEST(LinkList, AddToEmptyListMakesHeadAndTail)
{
    CItem a(1), b(2);
    CLinkList<CItem> heads, tails;
    heads.AddHead(&a);
    tails.AddTail(&b);
    ExpectList(heads, {1});
    ExpectList(tails, {2});
    // With one node, head and tail are that node whichever end it was added at.
    EXPECT_EQ(heads.GetHead(), heads.GetTail());
    EXPECT_EQ(tails.GetHead(), tails.GetTail());
}

TEST(LinkList, AddHeadAndAddTailOrder)
{
    CItem a(1), b(2), c(3), d(4);
    CLinkList<CItem> list;
    // b; then a,b; then a,b,c; then d,a,b,c, giving 4,1,2,3.
    list.AddTail(&b);
    list.AddHead(&a);
    list.AddTail(&c);
    list.AddHead(&d);
    ExpectList(list, {4, 1, 2, 3});
}

TEST(LinkList, RemoveHeadMiddleTailAndOnly)
{
    CItem a(1), b(2), c(3);
    CLinkList<CItem> list;
    list.AddTail(&a);
    list.AddTail(&b);
    list.AddTail(&c);

    // Remove returns its argument and clears the removed node's links.
    EXPECT_EQ(list.Remove(&b), &b);
    ExpectList(list, {1, 3});
    EXPECT_EQ(b.GetNext(), nullptr);
    EXPECT_EQ(b.GetPrev(), nullptr);

    // b rejoins at the tail, giving 1,3,2 before the head is removed.
    list.AddTail(&b);
    EXPECT_EQ(list.Remove(&a), &a); // head: its successor becomes the head
    ExpectList(list, {3, 2});
    EXPECT_EQ(list.Remove(&b), &b); // tail: its predecessor becomes the tail
    ExpectList(list, {3});
    EXPECT_EQ(list.Remove(&c), &c); // the only node
    ExpectList(list, {});
}

TEST(LinkList, RemovedNodeCanJoinAnotherList)
{
    CItem a(1), b(2);
    CLinkList<CItem> first, second;
    first.AddTail(&a);
    first.AddTail(&b);
    // Remove's return value goes straight into another list.
    second.AddTail(first.Remove(&a));
    ExpectList(first, {2});
    ExpectList(second, {1});
    // Deleting a node that was never listed leaves the other list as it was.
    delete new CItem(9); // unlisted: touches no list
    ExpectList(second, {1});
}

TEST(LinkList, DeletingListedNodeLeavesItsList)
{
    CLinkList<CItem> list;
    CItem* p[3];
    for (int i = 0; i < 3; i++) {
        p[i] = new CItem(i + 1);
        list.AddTail(p[i]);
    }
    // Deleting a listed node unlinks it and lowers its list's count: first the middle node, then
    // the head, then the last one.
    delete p[1];
    ExpectList(list, {1, 3});
    delete p[0];
    ExpectList(list, {3});
    delete p[2];
    ExpectList(list, {});
    EXPECT_EQ(CItem::s_nAlive, 0);
}

TEST(LinkList, RemoveAllWithoutDeletingKeepsNodesAlive)
{
    CItem a(1), b(2), c(3);
    {
        CLinkList<CItem> list;
        list.AddTail(&a);
        list.AddTail(&b);
        list.AddTail(&c);
        // RemoveAll(false) empties the list but leaves the nodes alive with cleared links.
        list.RemoveAll(false);
        ExpectList(list, {});
        list.AddTail(&a);
        list.AddTail(&b);
    } // the destructor unlinks what is left
    for (CItem* p : {&a, &b, &c}) {
        EXPECT_EQ(p->GetNext(), nullptr);
        EXPECT_EQ(p->GetPrev(), nullptr);
    }
    // Unlisted now: a fresh list takes them.
    CLinkList<CItem> other;
    other.AddTail(&c);
    other.AddTail(&a);
    ExpectList(other, {3, 1});
    // The three stack items are still alive; nothing was deleted.
    EXPECT_EQ(CItem::s_nAlive, 3);
}

TEST(LinkList, RemoveAllDeletingFreesEveryNode)
{
    int nBefore = CItem::s_nAlive;
    CLinkList<CItem> list;
    for (int i = 0; i < 5; i++)
        list.AddHead(new CItem(i));
    EXPECT_EQ(CItem::s_nAlive, nBefore + 5);
    // RemoveAll(true) deletes each node, bringing s_nAlive back to its starting value.
    list.RemoveAll(true);
    ExpectList(list, {});
    EXPECT_EQ(CItem::s_nAlive, nBefore);
}

TEST(LinkList, ReleaseDeletesAtZero)
{
    int nBefore = CItem::s_nAlive;
    // A new node's single Release brings the count to 0 and deletes it.
    EXPECT_EQ((new CItem(1))->Release(), 0);
    EXPECT_EQ(CItem::s_nAlive, nBefore);

    // A listed node released to zero leaves its list.
    CLinkList<CItem> list;
    CItem* p = new CItem(2);
    CItem keep(3);
    list.AddTail(p);
    list.AddTail(&keep);
    // Released to zero while listed, the node leaves its list and only keep remains.
    EXPECT_EQ(p->Release(), 0);
    ExpectList(list, {3});
}

// ---- Debug-build checks ----
#ifdef _DEBUG

// OutputDebugString raises this exception; the handler passes the assertion's
// text to stderr and ends the process, before the NULL object is used.
LONG CALLBACK PrintDebugStringAndExit(EXCEPTION_POINTERS* pInfo)
{
    const EXCEPTION_RECORD* pRec = pInfo->ExceptionRecord;
    // OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the text's length as its first parameter
    // and a pointer to the text as its second; exit code 3 tells the death test that such text was
    // printed.
    if (pRec->ExceptionCode == DBG_PRINTEXCEPTION_C && pRec->NumberParameters >= 2) {
        fprintf(stderr, "%s", (const char*)pRec->ExceptionInformation[1]);
        fflush(stderr);
        // _exit ends the process at once, skipping destructors and atexit handlers, so the null
        // pointer is never used after the assertion.
        _exit(3);
    }
    // Any other exception is passed on to the next handler.
    return EXCEPTION_CONTINUE_SEARCH;
}

template <class F> void RunExpectingAssert(F f)
{
    // The first argument 1 puts the handler ahead of the others; it is registered only inside the
    // death-test child, which always exits.
    AddVectoredExceptionHandler(1, PrintDebugStringAndExit);
    f();
    // Reaching this line means f returned without any debug output, which exit code 4 reports.
    fprintf(stderr, "no assertion\n");
    _exit(4);
}

// Keeps the compiler from seeing the NULL.
template <class P> P* Null()
{
    // Reading through a volatile pointer keeps the compiler from treating the call on null as
    // known undefined and dropping it.
    P* volatile p = nullptr;
    return p;
}

TEST(LinkListDeathTest, AccessorsAssertThis)
{
    // The threadsafe style runs the death-test child as a fresh run of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each EXPECT_EXIT runs its lambda in a child process and needs exit code 3 with stderr
    // containing the assertion text.
    EXPECT_EXIT(RunExpectingAssert([] { Null<CLinkList<CItem>>()->GetHead(); }), testing::ExitedWithCode(3),
                "Assertion failed: this,");
    EXPECT_EXIT(RunExpectingAssert([] { Null<CLinkList<CItem>>()->GetCount(); }), testing::ExitedWithCode(3),
                "Assertion failed: this,");
    EXPECT_EXIT(RunExpectingAssert([] { Null<CItem>()->GetNext(); }), testing::ExitedWithCode(3),
                "Assertion failed: this,");
}

TEST(LinkListDeathTest, AddAndRemoveAssertListAndNode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One assertion checks both the list and the node, so a null on either side prints the same
    // text.
    EXPECT_EXIT(RunExpectingAssert([] {
                    CLinkList<CItem> list;
                    list.AddTail(Null<CItem>());
                }),
                testing::ExitedWithCode(3), "Assertion failed: this && t,");
    EXPECT_EXIT(RunExpectingAssert([] {
                    CItem a(1);
                    Null<CLinkList<CItem>>()->AddHead(&a);
                }),
                testing::ExitedWithCode(3), "Assertion failed: this && t,");
    EXPECT_EXIT(RunExpectingAssert([] {
                    CLinkList<CItem> list;
                    list.Remove(Null<CItem>());
                }),
                testing::ExitedWithCode(3), "Assertion failed: this && t,");
}

TEST(LinkListDeathTest, ValidUseAssertsNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 4 with "no assertion" shows that valid use passes every check.
    EXPECT_EXIT(RunExpectingAssert([] {
                    CLinkList<CItem> list;
                    CItem a(1);
                    list.AddTail(&a);
                    list.GetHead()->GetNext();
                    list.Remove(&a);
                }),
                testing::ExitedWithCode(4), "no assertion");
}

#endif

} // namespace

// Object memory, base classes, class identity and object lists.

#include <utility>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "toolkit/cppapi/memory.h"
#include "toolkit/cppapi/objlist.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/tests/layer.h"

namespace {

// Kept outside the probes so that the counts can still be read after a probe is deleted. It must
// outlive each probe that refers to it.
struct Counters {
    int closes = 0;
    int deletes = 0;
};

// The smallest object that is not a body. It reports the class ID of a color, which is why its
// class name comes out as "VkColor".
struct Value : VkTamselClass {
    VKCLASSID GetClassID() const override { return VKCLASSID_COLOR; }
};

// A body that counts how it ends. Close does nothing but count, so a test can tell a body that was
// closed from one that was deleted. It gives no class ID of its own and so reports "VkBody".
struct Probe : VkBody {
    explicit Probe(Counters& c) : counters(c) {}
    ~Probe() override { ++counters.deletes; }
    VKSTATUS Close() override {
        ++counters.closes;
        return 0;
    }
    Counters& counters;
};

// A smart pointer to any body. The assignment from a body passes on to the base class and the one
// from another handle goes through AssignHandle. Its class ID is that of a database, so even an
// empty handle has a class name.
struct Handle : VkSmartPtr {
    Handle() = default;
    explicit Handle(VkBody* b) : VkSmartPtr(b) {}
    Handle(const Handle& other) = default;
    Handle& operator=(VkBody* b) {
        VkSmartPtr::operator=(b);
        return *this;
    }
    Handle& operator=(const Handle& other) {
        AssignHandle(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_DATABASE; }
};

// Starts the library for each test. TearDown ends it as many times as it takes, and not at all
// when the test has already done so; objects a test leaves behind are cleared up then.
class Library : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(VkInit(VK_API_VERSION), 0u); }
    void TearDown() override {
        while (VkIsInitialized()) VkTerm();
    }
};

}  // namespace

TEST_F(Library, TerminationDeletesValuesClosesHeldBodiesAndReportsTheLeak) {
    Counters held, loose;
    std::uint32_t before = VkGetLiveObjectCount();
    // Left undeleted on purpose, like the two probes below, so that VkTerm has leaked objects to
    // deal with.
    new Value();
    new Probe(loose);  // no handle: deleted outright
    Handle handle(new Probe(held));
    EXPECT_EQ(VkGetLiveObjectCount(), before + 3);
    // Three endings are checked: the value is deleted, the probe without a handle is deleted with
    // no Close, and the held probe is closed but stays in memory for its handle.
    EXPECT_EQ(VkTerm(), VKWARN_UNDELETED_OBJECTS);
    EXPECT_EQ(loose.deletes, 1);
    EXPECT_EQ(loose.closes, 0);
    EXPECT_EQ(held.closes, 1);
    EXPECT_EQ(held.deletes, 0);  // a handle still uses it
    EXPECT_EQ(VkGetLiveObjectCount(), 1u);
    handle = nullptr;  // the last release completes the deferred end
    EXPECT_EQ(held.deletes, 1);
    EXPECT_EQ(VkGetLiveObjectCount(), 0u);
}

TEST_F(Library, DeleteRefusesForeignPointersAndIgnoresNull) {
    VkDelete(nullptr);
    Value onStack;
    EXPECT_FALSE(VkIsOnHeap(&onStack));
    EXPECT_FALSE(onStack.IsOnHeap());
    EXPECT_EQ(thrownBy([&] { VkDelete(&onStack); }), VKERR_NOT_FROM_VKNEW);
    int plain = 0;
    // An int is no library object at all, so the refusal must come from the address and not from
    // anything read at it.
    EXPECT_EQ(thrownBy([&] { VkDelete(&plain); }), VKERR_NOT_FROM_VKNEW);
    auto* v = new Value();
    EXPECT_TRUE(v->IsOnHeap());
    delete v;
    // Only the address is looked up here; the freed object is not read.
    EXPECT_FALSE(VkIsOnHeap(v));
}

// The table of live blocks through its growth and its freed slots: every block it holds
// is found, every one it let go is refused, however many come and go.
TEST_F(Library, ManyBlocksComeAndGoAndEachIsKnownExactlyWhileLive) {
    const std::uint32_t before = VkGetLiveObjectCount();
    std::vector<Value*> live, gone;
    for (int round = 0; round < 3; ++round) {
        // Each round adds 5000 and then frees every third block: 3333 are left after the first
        // round, 5555 of 8333 after the second and 7036 of 10555 after the third. New blocks so
        // arrive while slots freed earlier are there to be used.
        for (int i = 0; i < 5000; ++i) live.push_back(new Value());
        std::vector<Value*> kept;
        for (std::size_t i = 0; i < live.size(); ++i) {
            if (i % 3 == 0) {
                delete live[i];
                gone.push_back(live[i]);
            } else {
                kept.push_back(live[i]);
            }
        }
        live.swap(kept);
        ASSERT_EQ(VkGetLiveObjectCount(), before + live.size());
        for (Value* v : live) ASSERT_TRUE(VkIsOnHeap(v));
    }
    // A freed address may be handed out again: only those not live now are refused.
    const std::set<Value*> now(live.begin(), live.end());
    for (Value* v : gone) ASSERT_EQ(VkIsOnHeap(v), now.count(v) == 1);
    for (Value* v : live) delete v;
    EXPECT_EQ(VkGetLiveObjectCount(), before);
    // The pointer is stale, since the loop above has deleted it, and serves as an address that the
    // table must no longer know.
    EXPECT_EQ(thrownBy([&] { VkDelete(live.front()); }), VKERR_NOT_FROM_VKNEW);
}

TEST_F(Library, NewIsRefusedWhileDeleteAllRunsAndDeleteAllDoesNotNest) {
    // Its destructor runs in the middle of VkDeleteAllObjects and tries both things that are not
    // allowed there. The results go to variables of the test because the object itself is gone
    // afterwards.
    struct Greedy : VkTamselClass {
        explicit Greedy(VKSTATUS& s, std::uint32_t& n) : seen(s), nested(n) {}
        ~Greedy() override {
            seen = thrownBy([] { new Value(); });
            nested = VkDeleteAllObjects();
        }
        VKCLASSID GetClassID() const override { return VKCLASSID_COLOR; }
        VKSTATUS& seen;
        std::uint32_t& nested;
    };
    VKSTATUS seen = 0;
    // Starts at 99 so that the 0 below must have come from the nested call.
    std::uint32_t nested = 99;
    new Greedy(seen, nested);
    new Value();
    // Counts Greedy and the value. The one Greedy asked for was refused and so adds nothing, and
    // nothing is left for VkTerm to warn about.
    EXPECT_EQ(VkDeleteAllObjects(), 2u);
    EXPECT_EQ(seen, VKERR_DELETE_ALL_RUNNING);
    EXPECT_EQ(nested, 0u);
    EXPECT_EQ(VkDeleteAllObjects(), 0u);
    EXPECT_EQ(VkTerm(), 0u);
}

TEST(ObjectMemory, FirstNewStartsTheMemoryWithoutLibraryStart) {
    // Uses no fixture, so the library must be down at this point; the live count of 1 also needs
    // earlier tests to have left nothing behind.
    ASSERT_FALSE(VkIsInitialized());
    auto* v = new Value();
    EXPECT_TRUE(VkIsOnHeap(v));
    EXPECT_EQ(VkGetLiveObjectCount(), 1u);
    delete v;
    EXPECT_EQ(VkGetLiveObjectCount(), 0u);
}

TEST(ObjectMemory, LibraryAllocatorReportsSizeZeroAndStillGivesABlock) {
    // The failed assertion is recorded as text and does not throw, and the caller still gets a
    // block that must be freed.
    void* p = VkAllocate(0);
    EXPECT_NE(p, nullptr);
    // The text compared stops before the line number, so moving the assertion within its source
    // file does not break the test.
    EXPECT_NE(std::strstr(AssertFailedText(), "**** Failed assert: size > 0 [memory.cpp "), nullptr);
    VkFree(p);
    VkFree(nullptr);
}

TEST(ObjectMemory, MutexNestsAndUnmatchedUnlockIsAnAssertion) {
    VkMutex m;
    m.Lock();
    m.Lock();
    EXPECT_EQ(m.GetLockCount(), 2u);
    m.Unlock();
    m.Unlock();
    // Two locks were undone by two unlocks, so the third finds a count of 0. Unlike the size check
    // of the allocator, this assertion throws.
    EXPECT_EQ(thrownBy([&] { m.Unlock(); }), VKERR_ASSERTION_FAILED);
    char text[512];
    VkGetStatusText(VKERR_ASSERTION_FAILED, text, sizeof text);
    EXPECT_NE(std::strstr(text, "Expression: MutexValid && LockCount"), nullptr);
}

TEST_F(Library, HandlesShareBodiesAndTheLastReleaseDeletes) {
    Counters c;
    auto* body = new Probe(c);
    Handle a(body);
    Handle b = a;
    // One reference for each handle. Adding the body to a list below does not raise this count.
    EXPECT_EQ(body->RefCount, 2u);
    // Neither assignment may change the count, although the handle lets go of and takes the same
    // body.
    a = std::as_const(a);  // assignment to itself
    a = body;              // its own body
    EXPECT_EQ(body->RefCount, 2u);
    VkObjectList list;
    ASSERT_EQ(list.AddObject(body), 0u);
    EXPECT_FALSE(a.ReleaseBody());
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(a.GetSession(), nullptr);
    std::uint32_t live = VkGetLiveObjectCount();
    // True means that this release deleted the body. The list still held it, which shows that
    // being in a list does not keep a body alive.
    EXPECT_TRUE(b.ReleaseBody());
    EXPECT_EQ(c.deletes, 1);
    EXPECT_EQ(list.GetCount(), 0u);  // off its list
    EXPECT_EQ(VkGetLiveObjectCount(), live - 1);
    Handle empty;
    EXPECT_STREQ(empty.GetClassName(), "VkDatabase");
    EXPECT_EQ(empty.GetClassID(), VKCLASSID_DATABASE);
}

TEST_F(Library, CopiesOfListedValuesAreInNoList) {
    VkObjectList list;
    auto* v = new Value();
    ASSERT_EQ(list.AddObject(v), 0u);
    // Copying takes the contents but not the place in the list, for the constructor as well as for
    // assignment. Otherwise the copy would be refused as already listed.
    auto* copy = new Value(*v);
    Value assigned;
    assigned = *v;
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.AddObject(copy), 0u);  // it was in no list
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(thrownBy([&] {
                  // Throw mode is on just inside the lambda, so the failure arrives as an
                  // exception and the earlier mode is back once the scope is left.
                  VkThrowModeScope on(true);
                  list.RemoveObject(&assigned);
              }),
              VKERR_NOT_IN_LIST);
}

TEST(ClassIdentity, NamesByIdAndForEveryBaseClass) {
    // Valid IDs run from 1 to 339, and those just outside give null. Two IDs may share a name, as
    // 77 and 339 do.
    EXPECT_EQ(VkGetClassName(0), nullptr);
    EXPECT_EQ(VkGetClassName(340), nullptr);
    EXPECT_STREQ(VkGetClassName(1), "VkACL");
    EXPECT_STREQ(VkGetClassName(77), "VkDatetimes");
    EXPECT_STREQ(VkGetClassName(339), "VkDatetimes");
    EXPECT_STREQ(VkGetClassName(VKCLASSID_TAMSELCLASS), "VkTamselClass");
    EXPECT_STREQ(VkGetClassName(VKCLASSID_SMARTPTR), "VkSmartPtr");
    EXPECT_STREQ(VkGetClassName(VKCLASSID_WINMETAFILESEGMENTBODY), "VkWinMetafileSegmentBody");
    for (std::uint32_t id = 1; id <= 339; ++id) ASSERT_EQ(std::strncmp(VkGetClassName(id), "Vk", 2), 0) << id;
    Counters c;
    Probe body(c);
    EXPECT_STREQ(body.GetClassName(), "VkBody");
    EXPECT_TRUE(body.IsBody());
    Value value;
    EXPECT_STREQ(value.GetClassName(), "VkColor");
    EXPECT_FALSE(value.IsBody());
    VkObjectList list;
    EXPECT_STREQ(list.GetClassName(), "VkObjectList");
    VkSortedObjectList sorted;
    EXPECT_STREQ(sorted.GetClassName(), "VkSortedObjectList");
}

TEST_F(Library, ObjectListAddChecksAndRemoval) {
    VkObjectList list, other;
    Value onStack;
    // An object on the stack is refused because a list deletes what it holds when it is emptied.
    EXPECT_EQ(list.AddObject(&onStack), VKERR_NOT_ON_HEAP);
    EXPECT_EQ(list.AddObject(nullptr), VKERR_NULL_POINTER);
    auto* a = new Value();
    auto* b = new Value();
    ASSERT_EQ(list.AddObject(a), 0u);
    EXPECT_EQ(list.AddObject(a), VKERR_ALREADY_IN_LIST);
    // An object can be in one list at a time, so a different list refuses it with the same status
    // as its own list does.
    EXPECT_EQ(other.AddObject(a), VKERR_ALREADY_IN_LIST);
    EXPECT_EQ(other.RemoveObject(a), VKERR_NOT_IN_LIST);
    ASSERT_EQ(list.AddObject(b), 0u);
    EXPECT_EQ(list.GetFirstObject(), a);
    EXPECT_EQ(list.GetLastObject(), b);
    // Null asks for the first object, so a loop can start from it. The end of the list and an
    // object from another list both give null.
    EXPECT_EQ(list.GetNextObject(nullptr), a);
    EXPECT_EQ(list.GetNextObject(a), b);
    EXPECT_EQ(list.GetNextObject(b), nullptr);
    EXPECT_EQ(other.GetNextObject(a), nullptr);
    VkObjectListElement* e = nullptr;
    EXPECT_EQ(list.FindElement(b, &e), 0u);
    EXPECT_EQ(e->Object, b);
    EXPECT_EQ(other.FindElement(b, &e), VKERR_NOT_IN_LIST);
    // The destructor unlinks the object, so the list is not left with a pointer to freed memory.
    delete a;  // takes itself off
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetFirstObject(), b);
    ASSERT_EQ(list.RemoveObject(b), 0u);
    EXPECT_EQ(list.GetCount(), 0u);
    ASSERT_EQ(other.AddObject(b), 0u);  // free to join another list now
    // Unlike RemoveObject, which leaves b alive to join another list, this also deletes it.
    EXPECT_EQ(other.DeleteObject(b), 0u);
    EXPECT_EQ(other.GetCount(), 0u);
    // The same failure that was returned as a status above is now thrown.
    VkThrowModeScope on(true);
    EXPECT_EQ(thrownBy([&] { list.AddObject(&onStack); }), VKERR_NOT_ON_HEAP);
}

TEST_F(Library, EmptyingAListClosesBodiesStillInUseAndDeletesTheRest) {
    Counters used, unused;
    Handle handle;
    {
        VkObjectList list;
        auto* inUse = new Probe(used);
        // This handle makes the difference between the two probes when the list goes out of scope:
        // the probe in use is closed and taken off, and the other is deleted with no Close.
        handle = inUse;
        ASSERT_EQ(list.AddObject(inUse), 0u);
        ASSERT_EQ(list.AddObject(new Probe(unused)), 0u);
        ASSERT_EQ(list.AddObject(new Value()), 0u);
    }
    EXPECT_EQ(used.closes, 1);
    EXPECT_EQ(used.deletes, 0);
    EXPECT_EQ(unused.deletes, 1);
    EXPECT_EQ(unused.closes, 0);
    VkObjectList again;
    EXPECT_EQ(again.AddObject(handle.GetBody()), 0u);  // unlisted, so it may join again
    again.RemoveObject(handle.GetBody());
    // Closing did not delete the body, so that is left to the last handle.
    handle = nullptr;
    EXPECT_EQ(used.deletes, 1);
}

TEST_F(Library, SortedListKeepsKeyOrderAndArrivalOrderOfEqualKeys) {
    VkSortedObjectList list;
    auto* five1 = new Value();
    auto* five2 = new Value();
    auto* three1 = new Value();
    auto* three2 = new Value();
    ASSERT_EQ(list.AddObject(five1, 5), 0u);
    ASSERT_EQ(list.AddObject(five2, 5), 0u);
    ASSERT_EQ(list.AddObject(three1, 3), 0u);
    ASSERT_EQ(list.AddObject(three2, 3), 0u);
    std::vector<VkTamselClass*> order;
    for (VkTamselClass* o = list.GetFirstObject(); o; o = list.GetNextObject(o)) order.push_back(o);
    // Keys go upwards. The two fives stand in the order they were added, while the second three
    // stands before the first.
    EXPECT_EQ(order, (std::vector<VkTamselClass*>{three2, three1, five1, five2}));
    // Among equal keys the first in the list is found. Keys 4 and 9, one between the keys present
    // and one above them, give null and not a neighbour.
    EXPECT_EQ(list.GetObject(5), five1);
    EXPECT_EQ(list.GetObject(4), nullptr);
    EXPECT_EQ(list.GetObject(9), nullptr);
    EXPECT_EQ(list.AddObject(new Value()), VKERR_SORT_KEY_REQUIRED);
    EXPECT_EQ(list.DeleteObject(4u), VKWARN_NO_MATCH);
    // Deletes one object, the first with this key, so five2 is found next and three of the four
    // remain.
    ASSERT_EQ(list.DeleteObject(5u), 0u);
    EXPECT_EQ(list.GetObject(5), five2);
    EXPECT_EQ(list.GetCount(), 3u);
}

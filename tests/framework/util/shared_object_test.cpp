/*
 * Checks that shared_object_ptr counts references exactly and deletes its object when the last one
 * goes. Tracked reports its destruction into a Death record, which lets a test see how often and
 * on which thread it ran. Because the object keeps only a reference to that record, each test
 * declares the record before its pointers so that it outlives them.
 */
#include <framework/util/stdext/shared_object.h>

#include <gtest/gtest.h>

#include <thread>
#include <unordered_map>
#include <vector>

namespace {

struct Death {
    int count = 0;
    std::thread::id thread;
};

class Tracked : public stdext::shared_object {
public:
    explicit Tracked(Death& death) : m_death(death) {}
    ~Tracked() override
    {
        ++m_death.count;
        m_death.thread = std::this_thread::get_id();
    }

private:
    Death& m_death;
};

class Derived : public Tracked {
public:
    using Tracked::Tracked;
};

using TrackedPtr = stdext::shared_object_ptr<Tracked>;

TEST(SharedObjectPtr, ObjectLivesExactlyAsLongAsItsPointers)
{
    Death death;
    auto* object = new Tracked(death);
    EXPECT_EQ(object->ref_count(), 0u);
    {
        TrackedPtr first(object);
        EXPECT_EQ(object->ref_count(), 1u);
        {
            TrackedPtr second = first;
            EXPECT_EQ(object->ref_count(), 2u);
        }
        EXPECT_EQ(object->ref_count(), 1u);
        EXPECT_EQ(death.count, 0);
    }
    EXPECT_EQ(death.count, 1);
}

TEST(SharedObjectPtr, AdoptsReferenceWithoutTakingAnother)
{
    Death death;
    auto* object = new Tracked(death);
    object->add_ref();
    {
        // Passing false takes over the reference added by hand. Counting again would give 2 and
        // leave the object alive after the block.
        TrackedPtr adopted(object, false);
        EXPECT_EQ(object->ref_count(), 1u);
    }
    EXPECT_EQ(death.count, 1);
}

TEST(SharedObjectPtr, SelfAssignmentKeepsSoleReferenceAlive)
{
    Death death;
    TrackedPtr ptr(new Tracked(death));
    TrackedPtr& alias = ptr;
    // Releasing the old target before taking the new one would delete the object here.
    ptr = alias;
    EXPECT_EQ(death.count, 0);
    EXPECT_EQ(ptr->ref_count(), 1u);
}

TEST(SharedObjectPtr, AssignmentAndResetReleaseOldTarget)
{
    Death oldDeath, newDeath;
    TrackedPtr ptr(new Tracked(oldDeath));
    TrackedPtr other(new Tracked(newDeath));
    ptr = other;
    EXPECT_EQ(oldDeath.count, 1);
    EXPECT_EQ(other->ref_count(), 2u);
    ptr.reset();
    EXPECT_FALSE(ptr);
    EXPECT_EQ(other->ref_count(), 1u);
    // other held the sole reference left to the second object, so this deletes it.
    other.reset(new Tracked(oldDeath));
    EXPECT_EQ(newDeath.count, 1);
}

TEST(SharedObjectPtr, MoveTransfersReferenceWithoutCounting)
{
    Death death;
    TrackedPtr source(new Tracked(death));
    TrackedPtr target = std::move(source);
    EXPECT_TRUE(source == nullptr);
    EXPECT_EQ(target->ref_count(), 1u);
    source = std::move(target);
    EXPECT_EQ(source->ref_count(), 1u);
    EXPECT_EQ(death.count, 0);
}

TEST(SharedObjectPtr, DerivedPointerConvertsToBase)
{
    Death death;
    stdext::shared_object_ptr<Derived> derived(new Derived(death));
    TrackedPtr base = derived;
    EXPECT_TRUE(base == derived);
    EXPECT_EQ(base->ref_count(), 2u);
}

TEST(SharedObjectPtr, KeysUnorderedMapByIdentity)
{
    Death death;
    TrackedPtr a(new Tracked(death)), b(new Tracked(death));
    std::unordered_map<TrackedPtr, int> map{{a, 1}, {b, 2}};
    // A separate pointer to the same object finds the entry, so hash and equality go by address.
    EXPECT_EQ(map.at(TrackedPtr(a.get())), 1);
    EXPECT_EQ(map.at(b), 2);
}

TEST(SharedObjectPtr, LastReleaseOnWorkerThreadDeletesThere)
{
    Death death;
    TrackedPtr ptr(new Tracked(death));
    std::thread::id workerId;
    // Moving the pointer into the lambda leaves the worker with the sole reference; mutable lets
    // it be reset.
    std::thread worker([moved = std::move(ptr), &workerId]() mutable {
        workerId = std::this_thread::get_id();
        moved.reset();
    });
    // Joining orders the worker's writes before the reads below.
    worker.join();
    EXPECT_EQ(death.count, 1);
    EXPECT_EQ(death.thread, workerId);
}

TEST(SharedObjectPtr, ConcurrentCopiesKeepCountExact)
{
    Death death;
    TrackedPtr ptr(new Tracked(death));
    std::vector<std::thread> threads;
    for(int t = 0; t < 4; ++t) {
        // A lost update in these 80000 copies could leave a count other than 1, or delete the
        // object early.
        threads.emplace_back([&ptr] {
            for(int i = 0; i < 20000; ++i)
                TrackedPtr copy = ptr;
        });
    }
    for(auto& thread : threads)
        thread.join();
    EXPECT_EQ(ptr->ref_count(), 1u);
    EXPECT_EQ(death.count, 0);
}

}

/*
 * Checks the value holders any and packed_any and the keyed containers packed_storage and
 * dynamic_storage. They share one rule: a read gives the stored value only for exactly the type
 * that was set, and otherwise a default value without an error. packed_storage lists its entries
 * in the order they were first set and holds at most 255 with the types used here, whereas
 * dynamic_storage is sized by its highest key.
 */
#include <framework/util/stdext/any.h>
#include <framework/util/stdext/dynamic_storage.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/packed_any.h>
#include <framework/util/stdext/packed_storage.h>

#include <framework/util/rect.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Storage = stdext::packed_storage<unsigned char, unsigned char>;

// Counts live copies, to show that replaced and destroyed values are freed.
struct Counted {
    // Shared by all instances and tests, so a test that uses it must bring it back to 0.
    static inline int live = 0;
    Counted() { ++live; }
    // Declaring this suppresses the implicit move constructor, so moves count as copies too.
    Counted(const Counted&) { ++live; }
    ~Counted() { --live; }
};

std::vector<int> keysOf(const Storage& storage)
{
    std::vector<int> keys;
    for(const auto& entry : storage)
        keys.push_back(entry.key);
    return keys;
}

TEST(Any, CopyOfTextIsIndependent)
{
    stdext::any source(std::string("first"));
    stdext::any copy = source;
    copy = std::string("second");
    EXPECT_EQ(source.get<std::string>(), "first");
    EXPECT_EQ(copy.get<std::string>(), "second");
}

TEST(Any, ReadingAnotherTypeGivesDefault)
{
    const stdext::any value(42);
    EXPECT_EQ(value.type(), typeid(int));
    EXPECT_EQ(value.get<int>(), 42);
    // The types must match exactly, although 42 would fit an unsigned int.
    EXPECT_EQ(value.get<unsigned int>(), 0u);
    EXPECT_EQ(value.get<std::string>(), "");
    EXPECT_TRUE(stdext::any().empty());
}

TEST(PackedAny, KeepsSmallTrivialValuesInline)
{
    // An odd size is only possible without alignment padding; a change that adds some stops the
    // build.
    static_assert(sizeof(stdext::packed_any) == 9);
    EXPECT_TRUE(stdext::packed_any(static_cast<unsigned short>(7)).is_inline());
    EXPECT_TRUE(stdext::packed_any(7u).is_inline());
    EXPECT_FALSE(stdext::packed_any(std::string("x")).is_inline());
    EXPECT_FALSE(stdext::packed_any(Rect(1, 2, 7, 4)).is_inline());
}

TEST(PackedAny, ReadsBackOnlyTheStoredType)
{
    const stdext::packed_any number(0xDEADBEEFu);
    EXPECT_EQ(number.type(), typeid(unsigned int));
    EXPECT_EQ(number.get<unsigned int>(), 0xDEADBEEFu);
    EXPECT_EQ(number.get<unsigned short>(), 0u);
    EXPECT_EQ(number.get<std::string>(), "");

    const stdext::packed_any rect(Rect(100, 200, 7, 4));
    EXPECT_EQ(rect.get<Rect>(), Rect(100, 200, 7, 4));
    EXPECT_EQ(rect.get<unsigned int>(), 0u);
    EXPECT_FALSE(rect.get<Rect>() == Rect());
}

TEST(PackedAny, CopyOfTextIsIndependent)
{
    stdext::packed_any source(std::string("first"));
    stdext::packed_any copy = source;
    copy = stdext::packed_any(std::string("second"));
    EXPECT_EQ(source.get<std::string>(), "first");
    EXPECT_EQ(copy.get<std::string>(), "second");
    stdext::packed_any moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved.get<std::string>(), "second");
}

TEST(PackedStorage, IsBytePacked)
{
    static_assert(sizeof(Storage) == sizeof(void*) + 1);
    // Nine bytes of value and one of key, with no padding between.
    static_assert(sizeof(Storage::value_pair) == 10);
}

TEST(PackedStorage, ReplacingKeepsFirstPlace)
{
    Storage storage;
    storage.set(5, 1u);
    storage.set(2, std::string("two"));
    storage.set(5, 9u);
    EXPECT_EQ(storage.size(), 2);
    // Setting 5 again changes its value in place instead of moving it behind 2.
    EXPECT_EQ(keysOf(storage), (std::vector<int>{5, 2}));
    EXPECT_EQ(storage.get<unsigned int>(5), 9u);
    EXPECT_TRUE(storage.begin()->value.is_inline());
}

TEST(PackedStorage, RemoveKeepsOrderOfOthers)
{
    Storage storage;
    storage.set(5, std::string("five"));
    storage.set(2, Rect(1, 2, 3, 4));
    // The type is spelled out because a bare 9 would be stored as int, and the read as unsigned
    // short below would then give 0.
    storage.set<unsigned short>(9, 9);
    EXPECT_EQ(storage.get<Rect>(2), Rect(1, 2, 3, 4));
    storage.remove(2);
    // Removing an absent key does nothing.
    storage.remove(77);
    EXPECT_EQ(keysOf(storage), (std::vector<int>{5, 9}));
    EXPECT_EQ(storage.get<std::string>(5), "five");
    EXPECT_EQ(storage.get<unsigned short>(9), 9);
}

TEST(PackedStorage, MissingOrMismatchedKeyGivesDefault)
{
    Storage storage;
    storage.set(1, 10u);
    storage.remove(1);
    EXPECT_EQ(storage.size(), 0);
    EXPECT_EQ(storage.begin(), storage.end());
    EXPECT_EQ(storage.get<unsigned int>(1), 0u);
    EXPECT_EQ(storage.get<std::string>(3), "");
    storage.set(1, 10u);
    EXPECT_EQ(storage.get<std::string>(1), "");
}

TEST(PackedStorage, FreesReplacedAndDestroyedValues)
{
    {
        Storage storage;
        storage.set(1, Counted());
        storage.set(1, Counted());
        storage.set(2, Counted());
        // The temporaries are gone by now: one value remains for key 1, whose first value was
        // freed, and one for key 2.
        EXPECT_EQ(Counted::live, 2);
        Storage copy = storage;
        // The copy has values of its own, so 2 becomes 4, and the removal below takes one from
        // storage alone.
        EXPECT_EQ(Counted::live, 4);
        storage.remove(1);
        EXPECT_EQ(Counted::live, 3);
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(PackedStorage, RefusesKeyBeyondCountAndStaysIntact)
{
    Storage storage;
    for(int key = 0; key < 255; ++key)
        storage.set(static_cast<unsigned char>(key), static_cast<unsigned int>(key));
    // All 255 places are taken, but replacing the value of an existing key needs no new one.
    storage.set<unsigned int>(254, 1000);
    EXPECT_THROW(storage.set<unsigned int>(255, 1), stdext::exception);
    EXPECT_EQ(storage.size(), 255);
    EXPECT_FALSE(storage.has(255));
    EXPECT_EQ(storage.get<unsigned int>(0), 0u);
    EXPECT_EQ(storage.get<unsigned int>(254), 1000u);
}

TEST(DynamicStorage, GrowsToHighestKey)
{
    stdext::dynamic_storage<unsigned char> storage;
    storage.set(33, true);
    // Keys 0 to 33 need 34 places; those below 33 exist but count as unset.
    EXPECT_EQ(storage.size(), 34u);
    for(int key = 0; key < 40; ++key)
        EXPECT_EQ(storage.has(static_cast<unsigned char>(key)), key == 33) << key;
    storage.set(3, 7);
    EXPECT_EQ(storage.size(), 34u);
}

TEST(DynamicStorage, GetGivesValueOrDefault)
{
    stdext::dynamic_storage<unsigned char> storage;
    storage.set(1, std::string("name"));
    storage.set(2, Rect(5, 6, 7, 4));
    storage.set(2, Rect(8, 9, 10, 4));
    EXPECT_EQ(storage.get<std::string>(1), "name");
    EXPECT_EQ(storage.get<Rect>(2), Rect(8, 9, 10, 4));
    EXPECT_EQ(storage.get<int>(1), 0);
    // Key 200 lies past the end and key 0 is an unset place; both read as defaults.
    EXPECT_EQ(storage.get<std::string>(200), "");
    EXPECT_FALSE(storage.get<Rect>(0).isValid());
}

}

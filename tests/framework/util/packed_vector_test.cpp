/*
 * Checks that packed_vector keeps order and ownership through inserting, erasing, copying and
 * moving, and that it stops at 255 entries. Shared pointers serve as entries so that reference
 * counts reveal a lost or doubled one. Lists are turned into plain strings for comparison.
 */
#include <framework/util/stdext/packed_vector.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Texts = stdext::packed_vector<std::shared_ptr<std::string>>;

std::vector<std::string> valuesOf(const Texts& list)
{
    std::vector<std::string> values;
    for(const auto& text : list)
        values.push_back(*text);
    return values;
}

TEST(PackedVector, InsertsAndErasesInPlaceKeepingEveryEntryAlive)
{
    const auto text = [](const char* value) { return std::make_shared<std::string>(value); };
    Texts list;
    list.push_back(text("b"));
    list.insert(list.begin(), text("a"));
    list.push_back(text("d"));
    list.insert(list.begin() + 2, text("c"));
    // An entry inserted again as a copy of itself, while the storage grows under it.
    list.insert(list.begin(), list[3]);
    EXPECT_EQ(valuesOf(list), (std::vector<std::string>{"d", "a", "b", "c", "d"}));
    // The first and last slots share one string, each with a reference of its own.
    EXPECT_EQ(list.front().use_count(), 2);

    const Texts copy = list;
    list.erase(list.begin());
    // After the first erase the list is a, b, c, d, so index 1 takes out b.
    list.erase(list.begin() + 1);
    EXPECT_EQ(valuesOf(list), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(valuesOf(copy), (std::vector<std::string>{"d", "a", "b", "c", "d"}));
    EXPECT_EQ(*list.rbegin()->get(), "d");
    const std::weak_ptr<std::string> last = list.back();
    Texts moved = std::move(list);
    EXPECT_TRUE(list.empty());
    moved.clear();
    EXPECT_FALSE(last.expired()); // the copy still holds it
}

TEST(PackedVector, HoldsAsManyEntriesAsItsCountCanSay)
{
    stdext::packed_vector<int> list;
    for(int i = 0; i < 255; ++i)
        list.push_back(i);
    EXPECT_EQ(list.size(), 255u);
    EXPECT_EQ(list.back(), 254);
    // The refused entry leaves the list as it was, and erasing one makes room again.
    EXPECT_THROW(list.push_back(255), std::length_error);
    EXPECT_EQ(list.size(), 255u);
    list.erase(list.begin());
    list.push_back(255);
    EXPECT_EQ(list.front(), 1);
    EXPECT_EQ(list.back(), 255);
}

}

// The lookup reads names whole words at a time, then byte by byte: built
// with rows of 21 characters (two words and five bytes), found entry by
// entry and through the hashed index, it must tell apart names that differ
// in any one byte, and a name from its prefixes and extensions.
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "row.h"
#include "table.h"

namespace {

static_assert(ROW_SIZE == 21, "rows of two words and five bytes");

int
check(const std::string &name)
{
	return checking(inrow(name));
}

TEST(Table, EveryByteOfAName)
{
	const std::string base = "abcdefghijklmnopqrst";	// ROW_SIZE - 1
	std::vector<std::string> names;

	// Every length, and each with every one of its bytes changed.
	for (size_t len = 1; len < ROW_SIZE; len++) {
		names.push_back(base.substr(0, len));
		for (size_t at = 0; at < len; at++) {
			std::string other = base.substr(0, len);
			other[at] = (char)0xe9;	// a byte with its high bit set
			names.push_back(other);
		}
	}
	ASSERT_LE(names.size(), (size_t)TABLE_ROWS);
	for (const std::string &name : names) {
		ASSERT_EQ(check(name), -1) << name;
		adding(name.c_str());
	}
	for (size_t r = 0; r < names.size(); r++)
		ASSERT_EQ(check(names[r]), (int)r) << names[r];
	for (int r = 0; r < counter; r++)
		ASSERT_EQ(checking(tags[r]), r) << tags[r];

	// Not there: a byte changed to one no name has there, in the first
	// word, the second and the bytes past them; two bytes changed.
	for (const std::string &absent : {std::string("z"), base.substr(0, 8) + "z", base.substr(0, 16) + "z",
	    base.substr(0, 19) + "z", "z" + base.substr(1), "\xe9" + base.substr(1, 18) + "\xe9"})
		EXPECT_EQ(check(absent), -1) << absent;
	EXPECT_EQ(check("\xe9"), 1) << "the name of one byte, changed";
#if TABLE_ROWS > LINEAR_ROWS
	// Names the index holds at the slot of one that is there, the same
	// but for two bytes in one part only: the one word of a short name,
	// or the first word of a long one, its second, the bytes past them.
	// Only the comparison tells them apart.
	for (const auto &[len, at] : {std::pair{7, 6}, {20, 3}, {20, 11}, {20, 18}}) {
		const std::string there = base.substr(0, len);
		const int slot = home(tags[check(there)]);
		std::string name;
		for (int c = 1; c < 65536 && name.empty(); c++) {
			std::string other = there;
			other[at - 1] = (char)(c >> 8 | 0x80);
			other[at] = (char)(c | 0x80);
			if (home(inrow(other)) == slot)
				name = other;
		}
		ASSERT_FALSE(name.empty()) << "no name shares a slot with " << there;
		EXPECT_EQ(check(name), -1) << "differs from " << there << " at " << at;
	}
	// A name and the same with one byte more, with one home: only the
	// byte that holds the shorter one's NUL tells them apart, whether it
	// ends the second word, lies just past the words or among the bytes
	// past them; and either may be the one in the table.
	for (const int len : {15, 16, 18}) {
		for (const bool shorter_first : {true, false}) {
			std::string a, b;
			for (int c = 1; c < 65536 && a.empty(); c++) {
				std::string name = base.substr(0, len);
				name[1] = (char)(c >> 8 | 0x80);
				name[2] = (char)(c | 0x80);
				if (home(inrow(name)) == home(inrow(name + "x")) && check(name) == -1 &&
				    check(name + "x") == -1)
					a = name, b = name + "x";
			}
			ASSERT_FALSE(a.empty()) << "no name of " << len << " shares a home with a longer one";
			if (!shorter_first)
				std::swap(a, b);
			adding(a.c_str());
			EXPECT_EQ(check(b), -1) << b.size() << " characters, beside " << a.size();
			adding(b.c_str());
			EXPECT_EQ(check(a), counter - 2) << a.size() << " characters";
			EXPECT_EQ(check(b), counter - 1) << b.size() << " characters";
		}
	}
#endif
	EXPECT_EQ(check(base + "u"), -1) << "too long for a row";
	EXPECT_EQ(check(""), -5);
}

}  // namespace

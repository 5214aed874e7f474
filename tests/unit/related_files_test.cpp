// SPDX-License-Identifier: MIT
// Opening a further file by name, then by base name relative to an open one.
#include <gtest/gtest.h>

#include <string>

#include "test_file.h"

namespace tgatest {
namespace {

// The name is in the list for plain opens, so the first try, made as TGA_SPEC_NAME, succeeds and
// no base name is worked out. A second entry in ops would mean a retry after success.
TEST(RelatedFiles, NameThatOpensUnchangedIsTriedOnce) {
    TestFile f;
    f.openable["pal.tga"] = {1, 2, 3};
    HostFile *h = VwBlockOpen(f.handle(), "pal.tga", 0);
    ASSERT_NE(h, TGA_BAD_FILE);
    EXPECT_EQ(TestFile::From(h)->bytes, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(f.ops.size(), 1u);
    EXPECT_EQ(f.ops[0].a, TGA_SPEC_NAME);
    EXPECT_EQ(f.ops[0].b, 1); // the mode is always 1
}

// Slash, backslash and colon all separate, and the last of them wins whatever its kind. A name
// ending in a separator leaves an empty base name, which still goes to the host, and a name with
// none is tried twice unchanged.
TEST(RelatedFiles, SecondTryUsesWhatFollowsTheLastSeparator) {
    struct Case { const char *name, *base; } cases[] = {
        {"C:\\images/sub:dir\\pal.tga", "pal.tga"},
        {"a/b/c", "c"},
        {"plain", "plain"},
        {"/root", "root"},
        {"dir/", ""},
        {"x:y", "y"},
    };
    for (auto c : cases) {
        TestFile f;
        // Only the relative open can succeed here, so the full name has to fail first.
        f.openableRelative[c.base] = {9};
        HostFile *h = VwBlockOpen(f.handle(), c.name, 7);
        ASSERT_NE(h, TGA_BAD_FILE) << c.name;
        ASSERT_EQ(f.ops.size(), 2u) << c.name;
        EXPECT_EQ(f.ops[0].name, c.name);
        EXPECT_EQ(f.ops[1].a, TGA_SPEC_RELATIVE);
        EXPECT_EQ(f.ops[1].name, c.base) << c.name;
    }
}

TEST(RelatedFiles, FailsWithAllBitsSetNotNull) {
    TestFile f;
    EXPECT_EQ(VwBlockOpen(f.handle(), "missing", 0), TGA_BAD_FILE);
    EXPECT_EQ(f.ops.size(), 2u);

    TestFile g;
    EXPECT_EQ(VwBlockOpen(g.handle(), "", 0), TGA_BAD_FILE);
    EXPECT_TRUE(g.ops.empty()) << "an empty name must not reach the host";
}

// The limit applies to the base name, not the whole path: 255 characters behind "dir/" still open,
// 256 do not.
TEST(RelatedFiles, BaseNameTooLongIsRefusedBeforeTheSecondOpen) {
    const std::string fits(255, 'n'), tooLong(256, 'n');
    TestFile f;
    f.openableRelative[fits] = {1};
    EXPECT_NE(VwBlockOpen(f.handle(), ("dir/" + fits).c_str(), 0), TGA_BAD_FILE);

    TestFile g;
    TestFile::opener = &g;
    g.openableRelative[tooLong.substr(0, 255)] = {1}; // what a cut name would open
    EXPECT_EQ(VwBlockOpen(g.handle(), ("dir/" + tooLong).c_str(), 0), TGA_BAD_FILE);
    // The one open counted is the try with the full name.
    EXPECT_EQ(g.count(FileOp::Open), 1u);
}

// The parent stream stays open throughout: closing the child closes only the child's file, and the
// parent serves the failing open afterwards.
TEST(RelatedFiles, CharBlockOpenWrapsTheNewFileAndCloseClosesIt) {
    TestFile f;
    f.openableRelative["b.tga"] = {4, 5};
    CharStream *parent = VwBlockToChar(f.handle());
    CharStream *s = VwCharBlockOpen(parent, "x/b.tga", 3);
    ASSERT_NE(s, TGA_BAD_STREAM);
    // Fetched before the close, because the stream is not to be read after it.
    TestFile *opened = TestFile::From(s->file);
    EXPECT_EQ(vxfilbuf(s), 4);
    EXPECT_EQ(VwCharBlockClose(s), TGA_OK);
    EXPECT_TRUE(opened->closed);
    EXPECT_FALSE(f.closed);

    EXPECT_EQ(VwCharBlockOpen(parent, "none", 0), TGA_BAD_STREAM);
    VwCharToBlock(parent);
}

} // namespace
} // namespace tgatest

/*
 * These tests drive compound storage end to end: they write streams and child storages, commit
 * them into a byte image held in memory or in a file, and open that image again to see what
 * arrived. Most compare a fresh storage on the same bytes with what was written, because an
 * uncommitted change is visible in the open tree without being in the image. Others break an image
 * byte by byte, or make a write or flush fail, and expect an error code with the earlier content
 * intact. The byte object is declared before the storage built on it, so the storage is destroyed
 * first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/storage/storage.h"
#include "testsupport/tempdir.h"

using namespace pvo::storage;

namespace {

constexpr std::uint32_t kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// An ASSERT here returns from this helper only; the calling test records the failure and runs on.
// STGM_CREATE lets the same call replace an existing stream, which the transaction and copy tests
// rely on. The stream is released on return, so nothing holds it when the caller commits.
void putText(Storage& s, const std::string& name, const std::string& text) {
    std::unique_ptr<Stream> st;
    ASSERT_EQ(s.CreateStream(name, kRW | STGM_CREATE, st), S_OK);
    std::uint32_t done = 0;
    ASSERT_EQ(st->Write(text.data(), static_cast<std::uint32_t>(text.size()), &done), S_OK);
    ASSERT_EQ(done, text.size());
}

// Any failure to open gives "<missing>" instead of a failed assertion, so a comparison in the
// caller fails with a readable value.
std::string getText(Storage& s, const std::string& name) {
    std::unique_ptr<Stream> st;
    if (s.OpenStream(name, STGM_READ | STGM_SHARE_EXCLUSIVE, st) != S_OK) return "<missing>";
    StatStg stat;
    st->Stat(&stat);
    std::string out(stat.size, '\0');
    std::uint32_t done = 0;
    st->Read(out.data(), static_cast<std::uint32_t>(out.size()), &done);
    // The buffer was sized from Stat; cutting it to the count actually read makes a short read
    // show up as a shorter string instead of trailing zero bytes.
    out.resize(done);
    return out;
}

// Builds the image the other tests start from: "Contents" with 5 bytes and "Sub/Inner" with 1500,
// which is more than two 512-byte sectors and so needs a chain. Results go unchecked where gtest's
// ASSERT macros cannot be used, as the function returns a value.
std::vector<std::uint8_t> sampleImage() {
    MemoryLockBytes bytes;
    std::unique_ptr<Storage> root;
    createDocfileOnLockBytes(bytes, kRW, root);
    putText(*root, "Contents", "hello");
    std::unique_ptr<Storage> sub;
    root->CreateStorage("Sub", kRW, sub);
    putText(*sub, "Inner", std::string(1500, 'x'));
    // The image is taken from the byte object, so the commit has to come before the return.
    root->Commit();
    return bytes.bytes();
}

}  // namespace

TEST(Storage, WrittenCommittedAndReopenedFromTheImage) {
    MemoryLockBytes bytes(sampleImage());
    std::unique_ptr<Storage> root;
    ASSERT_EQ(openStorageOnLockBytes(bytes, kRW, root), S_OK);
    EXPECT_EQ(getText(*root, "Contents"), "hello");
    std::unique_ptr<Storage> sub;
    ASSERT_EQ(root->OpenStorage("Sub", kRW, sub), S_OK);
    EXPECT_EQ(getText(*sub, "Inner"), std::string(1500, 'x'));
    std::vector<StatStg> list;
    root->EnumElements(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Contents");
    EXPECT_EQ(list[1].type, STGTY_STORAGE);

    // Renaming and destroying act on the open tree at once: the old name is already gone before
    // the commit. The second storage opened below shows that the commit carried both changes into
    // the image.
    EXPECT_EQ(root->RenameElement("Contents", "Other"), S_OK);
    EXPECT_EQ(root->DestroyElement("Sub"), S_OK);
    std::unique_ptr<Stream> gone;
    EXPECT_EQ(root->OpenStream("Contents", STGM_READ, gone), STG_E_FILENOTFOUND);
    EXPECT_EQ(root->CreateStream("a/b", kRW, gone), STG_E_INVALIDNAME);
    ASSERT_EQ(root->Commit(), S_OK);
    std::unique_ptr<Storage> again;
    ASSERT_EQ(openStorageOnLockBytes(bytes, kRW, again), S_OK);
    EXPECT_EQ(getText(*again, "Other"), "hello");
    EXPECT_EQ(again->OpenStorage("Sub", kRW, sub), STG_E_FILENOTFOUND);
}

// Three views are compared: the transacted child, a second handle on the same element, and the
// root. A child's commit reaches only its parent; the image changes when the root commits.
TEST(Storage, TransactedChildCommitsIntoParentAndRevertDrops) {
    MemoryLockBytes bytes(sampleImage());
    std::unique_ptr<Storage> root;
    ASSERT_EQ(openStorageOnLockBytes(bytes, kRW, root), S_OK);
    std::unique_ptr<Storage> sub;
    ASSERT_EQ(root->OpenStorage("Sub", kRW | STGM_TRANSACTED, sub), S_OK);
    putText(*sub, "Inner", "changed");
    EXPECT_EQ(sub->Revert(), S_OK);
    EXPECT_EQ(getText(*sub, "Inner"), std::string(1500, 'x'));
    putText(*sub, "Inner", "changed");
    std::unique_ptr<Storage> look;
    root->OpenStorage("Sub", kRW, look);
    EXPECT_EQ(getText(*look, "Inner"), std::string(1500, 'x'));  // not yet in the parent
    ASSERT_EQ(sub->Commit(), S_OK);
    // The second handle sees the child's commit without being opened again.
    EXPECT_EQ(getText(*look, "Inner"), "changed");
    // The root's revert drops everything since the last commit of the image.
    ASSERT_EQ(root->Revert(), S_OK);
    // The root never committed, so its revert also undoes what the child had committed into it.
    // The handle is opened anew before it is read.
    root->OpenStorage("Sub", kRW, look);
    EXPECT_EQ(getText(*look, "Inner"), std::string(1500, 'x'));
}

TEST(Storage, CopyToCopiesTheWholeTreeIntoAnotherFile) {
    MemoryLockBytes from(sampleImage()), to;
    std::unique_ptr<Storage> src, dst;
    ASSERT_EQ(openStorageOnLockBytes(from, STGM_READ, src), S_OK);
    ASSERT_EQ(createDocfileOnLockBytes(to, kRW | STGM_CREATE, dst), S_OK);
    // An element of the same name already in the target must be replaced by the copy, not kept or
    // merged: "old" becomes "hello".
    putText(*dst, "Contents", "old");
    ASSERT_EQ(src->CopyTo(*dst), S_OK);
    ASSERT_EQ(dst->Commit(), S_OK);
    std::unique_ptr<Storage> back, sub;
    ASSERT_EQ(openStorageOnLockBytes(to, STGM_READ, back), S_OK);
    EXPECT_EQ(getText(*back, "Contents"), "hello");
    ASSERT_EQ(back->OpenStorage("Sub", STGM_READ, sub), S_OK);
    EXPECT_EQ(getText(*sub, "Inner"), std::string(1500, 'x'));
}

TEST(Storage, LargeStreamAcrossManyPagesWithSeekAndSetSize) {
    MemoryLockBytes bytes;
    std::unique_ptr<Storage> root;
    createDocfileOnLockBytes(bytes, kRW, root);
    std::string big(300000, '\0');
    // The pattern repeats every 251 bytes, which does not divide 512, so neighbouring sectors
    // differ and a swapped or repeated one shows up. The 300000 bytes need 586 sectors of 512.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    putText(*root, "Big", big);
    ASSERT_EQ(root->Commit(), S_OK);
    std::unique_ptr<Storage> again;
    ASSERT_EQ(openStorageOnLockBytes(bytes, kRW, again), S_OK);
    EXPECT_EQ(getText(*again, "Big"), big);
    std::unique_ptr<Stream> st;
    again->OpenStream("Big", kRW, st);
    std::uint64_t pos = 0;
    // Ten bytes before the end of 300000 is position 299990. A seek to before the start is refused
    // with an error instead of being clamped to zero.
    ASSERT_EQ(st->Seek(-10, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos, big.size() - 10);
    EXPECT_EQ(st->Seek(-1, STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
    ASSERT_EQ(st->SetSize(700), S_OK);
    // The stream is still open and nothing was committed, yet a second open through the same
    // storage already sees the new length.
    EXPECT_EQ(getText(*again, "Big"), big.substr(0, 700));
}

TEST(Storage, DamagedImagesAreRefused) {
    const std::vector<std::uint8_t> good = sampleImage();
    // Writes the value low byte first, matching get32: 0x01020304 is stored as 04 03 02 01.
    auto set32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto get32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        // The top byte is widened to unsigned before its shift, because shifting a value of 0x80
        // or more by 24 would reach the sign bit of an int.
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
    };
    const std::uint32_t sectors = get32(good, 12), tableStart = get32(good, 16);
    // Sectors of 512 bytes follow a 40-byte header, so a table starting at sector 3 would lie at
    // 40 + 3 * 512 = 1576. Its entries take four bytes each, which puts the entry for sector 1 at
    // table + 4.
    const std::size_t table = 40 + std::size_t(tableStart) * 512;
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        HRESULT expected;
    };
    // Images that fail on the header's first fields give STG_E_INVALIDHEADER; those with a good
    // start whose sizes, chains or directory disagree give STG_E_DOCFILECORRUPT. The lambdas hold
    // references to the locals above, so the list must not outlive them.
    std::vector<Case> cases = {
        {"empty", [](auto& b) { b.clear(); }, STG_E_INVALIDHEADER},
        {"bad magic", [](auto& b) { b[0] = 'X'; }, STG_E_INVALIDHEADER},
        {"newer version", [](auto& b) { b[8] = 2; }, STG_E_INVALIDHEADER},
        {"truncated", [](auto& b) { b.resize(b.size() - 1); }, STG_E_DOCFILECORRUPT},
        {"sector count past the end", [&](auto& b) { set32(b, 12, sectors + 1); }, STG_E_DOCFILECORRUPT},
        {"huge sector count", [&](auto& b) { set32(b, 12, 0xFFFFFFFFu); }, STG_E_DOCFILECORRUPT},
        {"directory length past the end", [&](auto& b) { set32(b, 28, 0x7FFFFFFFu); }, STG_E_DOCFILECORRUPT},
        {"directory start out of range", [&](auto& b) { set32(b, 24, sectors + 5); }, STG_E_DOCFILECORRUPT},
        {"cycle in a chain", [&](auto& b) { set32(b, table + 4 * 1, 0); }, STG_E_DOCFILECORRUPT},
        {"chain ends early", [&](auto& b) { set32(b, table + 4 * 1, 0xFFFFFFFEu); }, STG_E_DOCFILECORRUPT},
        {"table start lying", [&](auto& b) { set32(b, 16, sectors); }, STG_E_DOCFILECORRUPT},
        {"child count lying",
         [&](auto& b) {
             std::size_t dir = 40 + std::size_t(get32(b, 24)) * 512;
             set32(b, dir + 4, 1000000);
         },
         STG_E_DOCFILECORRUPT},
        {"name length lying",
         [&](auto& b) {
             std::size_t dir = 40 + std::size_t(get32(b, 24)) * 512;
             // Both bytes become 0xFF, so the 16-bit length reads 65535 in either byte order.
             b[dir + 40 + 2] = 0xFF;
             b[dir + 40 + 3] = 0xFF;
         },
         STG_E_DOCFILECORRUPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, so no damage carries over into the next. A refused open
        // must also leave the output pointer empty.
        std::vector<std::uint8_t> image = good;
        c.damage(image);
        MemoryLockBytes bytes(image);
        std::unique_ptr<Storage> root;
        EXPECT_EQ(openStorageOnLockBytes(bytes, STGM_READ, root), c.expected);
        EXPECT_FALSE(root);
    }
}

TEST(Storage, FailedCommitKeepsThePreviousImage) {
    const std::vector<std::uint8_t> good = sampleImage();
    for (int flushFault = 0; flushFault < 2; ++flushFault) {
        SCOPED_TRACE(flushFault ? "flush fails" : "write fails midway");
        MemoryLockBytes bytes(good);
        std::unique_ptr<Storage> root;
        ASSERT_EQ(openStorageOnLockBytes(bytes, kRW, root), S_OK);
        putText(*root, "Contents", std::string(5000, 'n'));
        // The fault is armed after the text is put, so that the commit is what meets it. With 5000
        // new bytes to store, a limit of 700 falls in the middle of the writing.
        if (flushFault) bytes.failNextFlush();
        else bytes.failWriteAfter(700);
        EXPECT_TRUE(FAILED(root->Commit()));
        EXPECT_EQ(bytes.bytes(), good);
        // The armed fault strikes once, so the second commit goes through.
        EXPECT_EQ(root->Commit(), S_OK);  // the changes were kept for another try
        std::unique_ptr<Storage> again;
        ASSERT_EQ(openStorageOnLockBytes(bytes, STGM_READ, again), S_OK);
        EXPECT_EQ(getText(*again, "Contents"), std::string(5000, 'n'));
    }
}

TEST(Storage, FileImageSurvivesAFlushFailingMidway) {
    testsupport::TempDir dir;
    const std::string path = dir.file("object.stg");
    {
        std::unique_ptr<FileLockBytes> file;
        ASSERT_EQ(FileLockBytes::open(path, file), S_OK);
        std::unique_ptr<Storage> root;
        ASSERT_EQ(createDocfileOnLockBytes(*file, kRW, root), S_OK);
        putText(*root, "Contents", "first");
        ASSERT_EQ(root->Commit(), S_OK);
    }
    // The inner block has closed the storage and the file by now, so this reads what the first
    // commit left on disk.
    const std::string before = testsupport::readFile(path);
    {
        std::unique_ptr<FileLockBytes> file;
        ASSERT_EQ(FileLockBytes::open(path, file), S_OK);
        std::unique_ptr<Storage> root;
        ASSERT_EQ(openStorageOnLockBytes(*file, kRW, root), S_OK);
        putText(*root, "Contents", std::string(4000, 's'));
        file->failFlushAfter(100);
        EXPECT_EQ(root->Commit(), STG_E_WRITEFAULT);
    }
    // Both the raw bytes and a fresh open must show the first commit, although the flush had begun
    // before it failed.
    EXPECT_EQ(testsupport::readFile(path), before);
    std::unique_ptr<FileLockBytes> file;
    ASSERT_EQ(FileLockBytes::open(path, file), S_OK);
    std::unique_ptr<Storage> root;
    ASSERT_EQ(openStorageOnLockBytes(*file, STGM_READ, root), S_OK);
    EXPECT_EQ(getText(*root, "Contents"), "first");
}

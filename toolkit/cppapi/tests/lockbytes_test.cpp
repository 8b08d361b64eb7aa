// The paged byte array: pages as attachments of a note, a compound file written on it,
// flushed, reopened and copied; a flush that fails leaving the old pages and header;
// page sizes and header forms; size changes and releases that write nothing; plain files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/storage/storage.h"
#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vklockbyt.h"
#include "toolkit/cppapi/vknoteb.h"

namespace {

VkString G(const std::string& s) { return VkString::FromGMBCS(s.c_str()); }

// Gives each test a new document note in a database of its own. note_ is the handle that holds the
// body, and body_ is a plain pointer to the same body, so a test that closes and reopens the note
// must fetch body_ again before it calls attachments() or header().
class PagedBytes : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"p.hzf", "P", {}, "", ""}, &db_);
        VKSTATUS st = 0;
        body_ = new VkNoteBody(db_.GetDatabaseBody(), ZNOTE_CLASS_DOCUMENT, &st);
        ASSERT_EQ(st, 0u);
        note_ = body_;
    }
    void TearDown() override {
        // Goes from the inside out: the note, its database, then the session that Layer::TearDown
        // resets.
        note_.Close();
        db_.Close();
        Layer::TearDown();
    }
    // Gives the attachment names as a set. Pages that are written again get new names, so
    // comparing two of these sets shows whether a flush replaced anything, not just how many
    // attachments there are.
    std::set<std::string> attachments() {
        VkAttachmentArray all;
        body_->GetAttachments(&all);
        std::set<std::string> names;
        for (std::uint32_t i = 0; i < all.GetCount(); ++i) names.insert(all[i].GetAttachmentName().GetTextPtr());
        return names;
    }
    // A header attachment with the given fields and page names.
    void header(const std::string& name, std::uint32_t version, std::uint32_t pageSize, std::uint32_t byteSize,
                const std::vector<std::string>& pages) {
        // The fixed part is 32 bytes and each page name has a slot of 10, padded with zeros. Names
        // must not be longer than 10, since the copy below does not check.
        std::vector<std::uint8_t> bytes(32 + 10 * pages.size(), 0);
        auto put = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        // The numbers are stored low byte first: version at 0, page count at 4, page size at 8 and
        // byte size at 16. The other bytes of the fixed part stay zero.
        put(0, version);
        put(4, static_cast<std::uint32_t>(pages.size()));
        put(8, pageSize);
        put(16, byteSize);
        for (std::size_t i = 0; i < pages.size(); ++i)
            std::copy(pages[i].begin(), pages[i].end(), bytes.begin() + 32 + 10 * i);
        VkAttachment a;
        ASSERT_EQ(body_->CreateAttachmentObject(G(name), static_cast<std::uint32_t>(bytes.size()), 0x0700, &a, G(name),
                                                false, false, false, 0, 0),
                  0u);
        ASSERT_EQ(a.GetAttachmentBody()->WriteBytes(0, static_cast<std::uint32_t>(bytes.size()), bytes.data()), 0u);
    }
    VkDatabase db_;
    VkNoteBody* body_ = nullptr;
    VkNote note_;
};

// The bytes repeat every 251 places, which does not divide the page sizes used here, so
// neighbouring pages differ and a swapped page would show. Seed 3 starts 3, 34, 65. Two different
// small seeds give strings that differ at every position.
std::string pattern(std::size_t n, int seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) % 251);
    return s;
}

}  // namespace

TEST_F(PagedBytes, PagesGrowByWritesAndTheSizeOnlyBySetSize) {
    VkThrowModeScope off(false);
    auto* bytes = new VkLockBytes();
    // A new object starts with no references, so the test takes its own. The successful
    // QueryInterface below adds a second, which is why the first Release gives 1 and the next
    // gives 0.
    bytes->AddRef();
    ASSERT_EQ(bytes->Create(note_, G("EXT00001")), 0u);
    VkExtendableFile* file = bytes->GetFile();
    EXPECT_EQ(file->GetPageSize(), 8192u);
    // Starts with a value the call cannot give, so the check below shows that the count was really
    // set.
    std::uint32_t done = 9;
    // The write crosses a page boundary: two bytes go to the end of the first page of 8192 and
    // eight to the start of the second, hence two pages.
    ASSERT_EQ(bytes->WriteAt(8190, "0123456789", 10, &done), S_OK);
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(file->GetPageCount(), 2u);
    std::uint64_t size = 1;
    ASSERT_EQ(bytes->Size(&size), S_OK);
    // The recorded size is still 0 although two pages exist. Reads go by the pages and not by this
    // size, so the bytes come back all the same.
    EXPECT_EQ(size, 0u);
    char back[10];
    ASSERT_EQ(bytes->ReadAt(8190, back, 10, &done), S_OK);
    EXPECT_EQ(std::string(back, 10), "0123456789");
    // Past the last page: fewer bytes and no failure; a write two pages out fails.
    std::vector<char> tail(20000);
    // Offset 8192 is the start of the second and last page, so 8192 of the 20000 bytes asked for
    // can be given.
    ASSERT_EQ(bytes->ReadAt(8192, tail.data(), 20000, &done), S_OK);
    EXPECT_EQ(done, 8192u);
    // Offset 3 * 8192 + 5 is in page 3, counted from 0. The file has pages 0 and 1, so the write
    // would skip page 2.
    EXPECT_EQ(bytes->WriteAt(3 * 8192 + 5, "x", 1, &done), STG_E_WRITEFAULT);
    // Offsets and sizes are taken as 64 bits but must fit in 32, so 1 << 32 is the first value
    // refused.
    EXPECT_EQ(bytes->WriteAt(1ull << 32, "x", 1, &done), E_INVALIDARG);
    EXPECT_EQ(bytes->SetSize(1ull << 32), E_INVALIDARG);
    EXPECT_EQ(bytes->LockRegion(0, 1, 0), STG_E_INVALIDFUNCTION);
    VkLockBytesStat stat;
    ASSERT_EQ(bytes->Stat(&stat, 0), S_OK);
    EXPECT_EQ(stat.Type, 3u);
    EXPECT_EQ(stat.Mode, 0x11012u);
    void* same = nullptr;
    EXPECT_EQ(bytes->QueryInterface(VkLockBytes::kILockBytes, &same), S_OK);
    EXPECT_EQ(same, bytes);
    // An unknown interface clears the pointer and adds no reference; otherwise the counts from the
    // two releases below would be one higher.
    EXPECT_EQ(bytes->QueryInterface("{00000000-0000-0000-0000-000000000001}", &same), E_NOINTERFACE);
    EXPECT_EQ(same, nullptr);
    EXPECT_EQ(bytes->Release(), 1u);
    // The last release drops what was never flushed.
    EXPECT_EQ(bytes->Release(), 0u);
    EXPECT_TRUE(attachments().empty());
}

TEST_F(PagedBytes, ACompoundFileIsWrittenReopenedAndCopied) {
    // Must be set before Create, which fixes the page size of the new file.
    zphSetEnvText("HZF_LOCKBYTES_PAGESIZE", "4096");
    VkThrowModeScope off(false);
    // 10000 bytes are more than two pages of 4096, so the stream alone needs parts of at least
    // three.
    std::string data = pattern(10000, 3);
    {
        auto* bytes = new VkLockBytes();
        bytes->AddRef();
        ASSERT_EQ(bytes->Create(note_, G("EXT00001")), 0u);
        std::unique_ptr<pvo::storage::Storage> root;
        ASSERT_EQ(pvo::storage::createDocfileOnLockBytes(*bytes, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root), S_OK);
        std::unique_ptr<pvo::storage::Stream> stream;
        ASSERT_EQ(root->CreateStream("Contents", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream), S_OK);
        std::uint32_t done = 0;
        ASSERT_EQ(stream->Write(data.data(), static_cast<std::uint32_t>(data.size()), &done), S_OK);
        // The commit is what carries the compound file through to attachments; no separate Flush
        // is called on the byte array.
        ASSERT_EQ(root->Commit(), S_OK);
        bytes->Release();
    }
    std::set<std::string> names = attachments();
    ASSERT_TRUE(names.count("EXT00001"));
    EXPECT_GE(names.size(), 4u);  // the header and at least three pages of 4096 bytes
    for (const std::string& n : names) {
        if (n != "EXT00001") {
            EXPECT_TRUE(n.size() == 8 && n.rfind("STG", 0) == 0) << n;
        }
    }
    // Saving, closing and fetching the note by its ID makes the second half read what was stored
    // in the database, not what the first objects still held in memory.
    ASSERT_EQ(note_.Save(), 0u);
    std::uint32_t id = note_.GetNoteID();
    ASSERT_EQ(note_.Close(), 0u);

    // A file opened later keeps the page size of its header.
    zphSetEnvText("HZF_LOCKBYTES_PAGESIZE", "");
    ASSERT_EQ(db_.GetNote(id, &note_), 0u);
    ASSERT_EQ(note_.Open(), 0u);
    // The old pointer belonged to the note that was closed.
    body_ = note_.GetNoteBody();
    auto* bytes = new VkLockBytes();
    bytes->AddRef();
    ASSERT_EQ(bytes->Open(note_, G("EXT00001")), 0u);
    EXPECT_EQ(bytes->GetFile()->GetPageSize(), 4096u);
    std::unique_ptr<pvo::storage::Storage> root;
    ASSERT_EQ(pvo::storage::openStorageOnLockBytes(*bytes, STGM_READ | STGM_SHARE_EXCLUSIVE, root), S_OK);
    auto* copyBytes = new VkLockBytes();
    copyBytes->AddRef();
    // The copy is a second paged file in the same note, kept apart from the first by its header
    // name alone. Source and target are open at the same time during CopyTo.
    ASSERT_EQ(copyBytes->Create(note_, G("EXT00002")), 0u);
    std::unique_ptr<pvo::storage::Storage> copy;
    ASSERT_EQ(pvo::storage::createDocfileOnLockBytes(*copyBytes, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, copy), S_OK);
    ASSERT_EQ(root->CopyTo(*copy), S_OK);
    ASSERT_EQ(copy->Commit(), S_OK);
    // The source is let go before the copy is read, so the data compared below has to come from
    // EXT00002.
    root.reset();
    bytes->Release();
    std::unique_ptr<pvo::storage::Stream> stream;
    ASSERT_EQ(copy->OpenStream("Contents", STGM_READ | STGM_SHARE_EXCLUSIVE, stream), S_OK);
    std::string back(data.size(), '\0');
    std::uint32_t done = 0;
    ASSERT_EQ(stream->Read(back.data(), static_cast<std::uint32_t>(back.size()), &done), S_OK);
    EXPECT_EQ(back, data);
    // The stream goes before its storage, and the storage before the byte array it is written on.
    stream.reset();
    copy.reset();
    copyBytes->Release();
}

TEST_F(PagedBytes, AFailedFlushLeavesTheOldPagesAndHeaderAndCanBeRepeated) {
    zphSetEnvText("HZF_LOCKBYTES_PAGESIZE", "1024");
    VkThrowModeScope off(false);
    std::string first = pattern(3000, 1), second = pattern(3000, 2);
    VkExtendableFile file;
    ASSERT_EQ(file.Create(note_, G("EXT00003")), 0u);
    std::uint32_t done = 0;
    ASSERT_EQ(file.WriteAt(0, first.data(), 3000, &done), 0u);
    // Writing made the pages but left the size at 0, so it has to be set for the header to record
    // 3000.
    ASSERT_EQ(file.SetSize(3000), 0u);
    ASSERT_EQ(file.Flush(), 0u);
    ASSERT_EQ(file.Close(), 0u);
    std::set<std::string> stored = attachments();
    // 3000 bytes in pages of 1024 make three pages, and the header is the fourth attachment.
    ASSERT_EQ(stored.size(), 4u);

    auto readAll = [&](const std::string& expect) {
        // Opens a second object on the same header, so it sees what the attachments hold and not
        // the changed pages still in the memory of file2.
        VkExtendableFile again;
        ASSERT_EQ(again.Open(note_, G("EXT00003")), 0u);
        EXPECT_EQ(again.GetByteSize(), 3000u);
        std::string got(3000, '\0');
        std::uint32_t n = 0;
        ASSERT_EQ(again.ReadAt(0, got.data(), 3000, &n), 0u);
        EXPECT_EQ(got, expect);
        again.Close();
    };
    VkExtendableFile file2;
    ASSERT_EQ(file2.Open(note_, G("EXT00003")), 0u);
    // Changes all three pages in memory; the attachments still hold the first pattern until a
    // flush succeeds.
    ASSERT_EQ(file2.WriteAt(0, second.data(), 3000, &done), 0u);
    // Three pages are written, then the new header cannot be made.
    zphTestInjectStatus("zphObjectAlloc", 4, ZERR_NO_MEMORY);
    EXPECT_EQ(file2.Flush(), static_cast<VKSTATUS>(ZERR_NO_MEMORY));
    EXPECT_EQ(attachments(), stored);
    readAll(first);
    // A page write that fails is undone the same way.
    zphTestInjectStatus("zphObjectWrite", 2, ZERR_DISK);
    EXPECT_EQ(file2.Flush(), static_cast<VKSTATUS>(ZERR_DISK));
    EXPECT_EQ(attachments(), stored);
    readAll(first);
    // Nothing is written to file2 again before this: the pages stay marked as changed through both
    // failures, so repeating the flush is enough.
    ASSERT_EQ(file2.Flush(), 0u);
    ASSERT_EQ(file2.Close(), 0u);
    EXPECT_EQ(attachments().size(), 4u);
    // The count is again four but the names differ, because changed pages go into new attachments
    // and the old ones are dropped. That is what lets a failed flush fall back on the old pages.
    EXPECT_NE(attachments(), stored);
    readAll(second);
}

TEST_F(PagedBytes, HeaderFormsSizeChangesAndFlushesThatWriteNothing) {
    VkThrowModeScope off(false);
    // Version 1 with a byte size of 0 and three unnamed pages: the size is then worked out from
    // the pages, 3 * 4096 = 12288.
    header("H0", 1, 4096, 0, {"", "", ""});
    header("H2", 2, 4096, 10, {});
    VkExtendableFile a;
    ASSERT_EQ(a.Open(note_, G("H0")), 0u);
    EXPECT_EQ(a.GetByteSize(), 12288u);
    // Filled with ones so that zeros can come only from the read. The range from 4000 to 4099
    // takes 96 bytes of the first page and 4 of the second.
    std::string zeros(100, '\1');
    std::uint32_t done = 0;
    ASSERT_EQ(a.ReadAt(4000, zeros.data(), 100, &done), 0u);  // pages never written read as zeros
    EXPECT_EQ(zeros, std::string(100, '\0'));
    // An open object refuses another Create and stays open, so the first Close succeeds and the
    // second finds nothing to close.
    EXPECT_EQ(a.Create(note_, G("H0")), VKERR_OLE_ALREADY_OPEN);
    ASSERT_EQ(a.Close(), 0u);
    EXPECT_EQ(a.Close(), VKERR_OLE_NOT_OPEN);
    VkExtendableFile b;
    // A version 2 header is refused with its own status, different from the one for a name that is
    // not there. After a failed Open the object is not open, so it can be tried again.
    EXPECT_EQ(b.Open(note_, G("H2")), VKERR_OLE_STORAGE_VERSION);
    EXPECT_EQ(b.Open(note_, G("Nothing")), VKERR_NO_MATCH);

    // Pages beyond a smaller size keep their attachments until a flush records the new
    // size, even one with no changed page; reopened, the file has the pages it lists.
    zphSetEnvText("HZF_LOCKBYTES_PAGESIZE", "16");
    VkExtendableFile c;
    ASSERT_EQ(c.Create(note_, G("EXT00004")), 0u);
    const std::string bytes = pattern(48, 4);
    // 48 bytes fill exactly three pages of 16.
    ASSERT_EQ(c.WriteAt(0, bytes.data(), 48, &done), 0u);
    ASSERT_EQ(c.SetSize(48), 0u);
    ASSERT_EQ(c.Flush(), 0u);
    std::set<std::string> before = attachments();
    ASSERT_EQ(before.size(), 6u);  // the two headers above, this header and three pages
    ASSERT_EQ(c.Flush(), 0u);      // nothing changed: nothing written
    EXPECT_EQ(attachments(), before);
    // 20 bytes need two pages of 16, so the third is no longer wanted. Its attachment goes with
    // the next flush, which takes the count from 6 to 5.
    ASSERT_EQ(c.SetSize(20), 0u);
    EXPECT_EQ(attachments(), before);
    ASSERT_EQ(c.Flush(), 0u);
    EXPECT_EQ(attachments().size(), 5u);
    {
        VkExtendableFile reopened;
        ASSERT_EQ(reopened.Open(note_, G("EXT00004")), 0u);
        EXPECT_EQ(reopened.GetPageCount(), 2u);
        EXPECT_EQ(reopened.GetByteSize(), 20u);
        std::string back(20, '\0');
        ASSERT_EQ(reopened.ReadAt(0, back.data(), 20, &done), 0u);
        EXPECT_EQ(back, bytes.substr(0, 20));
    }
    ASSERT_EQ(c.SetSize(0), 0u);
    EXPECT_EQ(c.GetPageCount(), 0u);
    // The object has dropped its pages at once, but the two attachments remain until the flush.
    // Then the header of this file and the two made at the top are left.
    EXPECT_EQ(attachments().size(), 5u);
    ASSERT_EQ(c.Flush(), 0u);
    EXPECT_EQ(attachments().size(), 3u);
    c.Close();
}

// A commit of a smaller compound file whose flush fails leaves the stored file as it was,
// and a later commit stores the smaller one.
TEST_F(PagedBytes, AFailedCommitOfASmallerFileKeepsTheStoredOne) {
    zphSetEnvText("HZF_LOCKBYTES_PAGESIZE", "512");
    VkThrowModeScope off(false);
    const std::string big = pattern(6000, 5), small = pattern(100, 6);
    // Stores data as the stream "Contents" of EXT00005, in a new compound file or in the stored
    // one, and checks the status of the commit. A failed ASSERT leaves just this lambda, and the
    // test goes on after it.
    auto commit = [&](const std::string& data, bool create, HRESULT expect) {
        auto* bytes = new VkLockBytes();
        bytes->AddRef();
        ASSERT_EQ(create ? bytes->Create(note_, G("EXT00005")) : bytes->Open(note_, G("EXT00005")), 0u);
        std::unique_ptr<pvo::storage::Storage> root;
        if (create) {
            ASSERT_EQ(pvo::storage::createDocfileOnLockBytes(*bytes, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root),
                      S_OK);
        } else {
            ASSERT_EQ(pvo::storage::openStorageOnLockBytes(*bytes, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root), S_OK);
            // The old stream is removed first so that CreateStream can make a new one under the
            // same name.
            ASSERT_EQ(root->DestroyElement("Contents"), S_OK);
        }
        std::unique_ptr<pvo::storage::Stream> stream;
        ASSERT_EQ(root->CreateStream("Contents", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream), S_OK);
        std::uint32_t done = 0;
        ASSERT_EQ(stream->Write(data.data(), static_cast<std::uint32_t>(data.size()), &done), S_OK);
        stream.reset();
        // Set after the stream has been written, so that it is the commit that meets the failure.
        // The disk error then comes out as the general E_FAIL.
        if (expect != S_OK) zphTestInjectStatus("zphObjectWrite", 1, ZERR_DISK);
        EXPECT_EQ(root->Commit(), expect);
        zphTestReset();
        root.reset();
        bytes->Release();
    };
    // Reads the stored stream through new objects. Failures come back as short texts instead of
    // assertions, because ASSERT cannot be used in a function that returns a value; neither text
    // can equal a pattern.
    auto contents = [&]() {
        auto* bytes = new VkLockBytes();
        bytes->AddRef();
        std::string got;
        std::unique_ptr<pvo::storage::Storage> root;
        std::unique_ptr<pvo::storage::Stream> stream;
        if (bytes->Open(note_, G("EXT00005")) == 0 &&
            pvo::storage::openStorageOnLockBytes(*bytes, STGM_READ | STGM_SHARE_EXCLUSIVE, root) == S_OK &&
            root->OpenStream("Contents", STGM_READ | STGM_SHARE_EXCLUSIVE, stream) == S_OK) {
            // Larger than either pattern, so a stream longer than expected would show in the count
            // read.
            got.assign(10000, '\0');
            std::uint32_t done = 0;
            if (stream->Read(got.data(), 10000, &done) == S_OK) got.resize(done);
            else got = "unreadable";
        } else {
            got = "no file";
        }
        stream.reset();
        root.reset();
        bytes->Release();
        return got;
    };
    commit(big, true, S_OK);
    ASSERT_TRUE(contents() == big);
    const std::set<std::string> stored = attachments();
    commit(small, false, E_FAIL);
    EXPECT_EQ(attachments(), stored);
    EXPECT_TRUE(contents() == big);
    // Saving the note after the failed commit must not bring in any part of the smaller file.
    ASSERT_EQ(note_.Save(), 0u);
    EXPECT_TRUE(contents() == big);
    commit(small, false, S_OK);
    EXPECT_TRUE(contents() == small);
    // The big stream alone needs 12 pages of 512 (6000 / 512, rounded up), so a commit that left
    // the old pages behind would fail here.
    EXPECT_LT(attachments().size(), stored.size());
}

namespace {

// Counts the entries of the Linux directory of this process's descriptors. The iterator's own
// descriptor is counted too, so a single result is one too high and just the difference between
// two counts means anything.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator();
         ++it)
        ++n;
    return n;
}

}  // namespace

// Opening a file object again closes the stream it held: no descriptor is left behind,
// and reads come from the new stream.
TEST_F(PagedBytes, APlainFileOpenedAgainKeepsOneDescriptor) {
    const std::string path = home_.path() + "/plain.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out << "0123456789";
    }
    VkFile file(G(path));
    ASSERT_EQ(file.Open(0), 0u);
    // Moves away from the start, so that reading "01" later shows that the position belongs to the
    // new stream.
    ASSERT_EQ(file.Seek(4, SEEK_SET), 0u);
    // Counted while the file is open, so it includes the file's descriptor; after Close the count
    // must be one lower.
    const std::size_t once = openDescriptors();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(file.Open(0), 0u);
    EXPECT_EQ(openDescriptors(), once);
    // Two bytes are read into three zeroed ones, which leaves the terminator for the string
    // comparison.
    char first[3] = {};
    ASSERT_EQ(file.Read(2, first), 0u);
    EXPECT_STREQ(first, "01");
    std::uint32_t size = 0;
    ASSERT_EQ(file.GetSize(&size), 0u);
    EXPECT_EQ(size, 10u);
    ASSERT_EQ(file.Close(), 0u);
    EXPECT_EQ(openDescriptors(), once - 1);
}

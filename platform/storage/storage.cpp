// The tree of storages and streams and its byte image.
//
// Image, version 1, little-endian:
//   header, 40 bytes: magic "PVOSTRG\x1A", u16 version (1), u16 sector shift
//   (9..16), u32 sector count, u32 table start, u32 table sector count,
//   u32 directory start, u32 directory length in bytes, 8 bytes zero.
//   sectors of (1 << shift) bytes follow the header back to back.
//   table: u32 per sector, the next sector of its chain, END (0xFFFFFFFE)
//   for the last, TABLE (0xFFFFFFFD) for the table's own sectors, which are
//   contiguous from the table start.
//   directory: a chain holding the entries in preorder, the root first:
//   u8 type (1 storage, 2 stream), u8 0, u16 name length, u32 child count
//   (storages), u64 size (streams), u32 first sector (streams; END when
//   empty), u32 state bits, 16 bytes class id (40 bytes), then the name in UTF-8.
// A reader follows every chain through the table and refuses an index out
// of range, a sector met twice (cycles and shared sectors), a chain longer
// or shorter than its length, and entries that run past the directory.

#include <cstring>
#include <map>

#include "platform/storage/storage.h"

namespace pvo::storage {

// Holds storages and streams as a tree of shared nodes and turns that tree into one byte image and
// back. Stream and Storage objects are handles onto nodes; removing an element flags its node as
// detached, and handles still open on it then refuse their calls. Opening reads the byte array
// whole and lets Reader rebuild the tree, after which edits change memory alone. A transacted
// sub-storage edits a deep copy that Commit moves into its parent's node; the root's Commit lets
// Writer build the full image, then stores and flushes it.
struct Node {
    std::uint32_t type = STGTY_STORAGE;
    // Filled for storages only; the map's order by name is also the order of the entries in the
    // image.
    std::map<std::string, std::shared_ptr<Node>> children;
    std::vector<std::uint8_t> data;
    std::uint8_t clsid[16] = {};
    std::uint32_t stateBits = 0;
    // Set by detach() and not cleared again; a storage that goes on after Revert takes a new node
    // instead.
    bool detached = false;
};

struct Root {
    // Borrowed: the caller's byte array has to outlive the root storage, which writes to it in
    // Commit.
    LockBytes* bytes = nullptr;
    std::vector<std::uint8_t> image;  // the last committed image
};

namespace {

constexpr char kMagic[8] = {'P', 'V', 'O', 'S', 'T', 'R', 'G', '\x1A'};
constexpr std::uint32_t kHeader = 40;
constexpr std::uint32_t kEnd = 0xFFFFFFFEu, kTable = 0xFFFFFFFDu;
// Writer always uses 512-byte sectors (1 << 9), while Reader takes the shift from the header.
constexpr std::uint32_t kShift = 9;
constexpr std::uint32_t kEntry = 40;
// Bounds the recursion of Reader::entry, so that a deeply nested image is refused before it can
// exhaust the stack.
constexpr int kMaxDepth = 64;

// The two trees share no node afterwards, so edits in one stay invisible in the other. The
// detached flag is not copied: the new nodes start out live.
std::shared_ptr<Node> deepCopy(const Node& n) {
    auto c = std::make_shared<Node>();
    c->type = n.type;
    c->data = n.data;
    std::memcpy(c->clsid, n.clsid, 16);
    c->stateBits = n.stateBits;
    for (auto& [k, v] : n.children) c->children[k] = deepCopy(*v);
    return c;
}

// Goes through the whole subtree because handles may be open at any depth. Such a handle keeps its
// node alive through its shared_ptr after the map entry is gone; the flag is what makes it refuse.
void detach(Node& n) {
    n.detached = true;
    for (auto& [k, v] : n.children) detach(*v);
}

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}
// Low byte first whatever the host's byte order: 0x200 is stored as 00 02 00 00.
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void put64(std::vector<std::uint8_t>& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
// The top byte is made unsigned before its shift, since shifting it by 24 as an int could run into
// the sign bit.
std::uint32_t get32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint64_t get64(const std::uint8_t* p) { return get32(p) | std::uint64_t(get32(p + 4)) << 32; }

// Applied to callers' names and to child names read from an image, so both obey one rule. The
// length counts bytes, and 255 fits the entry's 16-bit field.
bool validName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '!' || c == '\0') return false;
    return true;
}

class Writer {
public:
    // The order matters: entry() chains each stream's data while it fills dir, dir can be chained
    // only when complete, and the table comes last because it describes the sectors before it. A
    // Writer serves for one image, since table_ and sectors_ are not cleared.
    std::vector<std::uint8_t> image(const Node& root) {
        std::vector<std::uint8_t> dir;
        entry(root, "", dir);
        std::uint32_t dirStart = chain(dir);
        // This is also the index of the table's first sector. A sector holds 128 table entries:
        // 127 data sectors need one table sector (128 entries), but 128 need two, since 129 no
        // longer fit into one.
        std::uint32_t dataSectors = static_cast<std::uint32_t>(table_.size());
        // The table covers itself: find the count that holds every sector.
        std::uint32_t per = (1u << kShift) / 4, tableSectors = 1;
        while (std::uint64_t(tableSectors) * per < dataSectors + tableSectors) ++tableSectors;
        for (std::uint32_t i = 0; i < tableSectors; ++i) table_.push_back(kTable);
        std::vector<std::uint8_t> out(kMagic, kMagic + 8);
        put16(out, 1);
        put16(out, kShift);
        put32(out, static_cast<std::uint32_t>(table_.size()));
        put32(out, dataSectors);
        put32(out, tableSectors);
        put32(out, dirStart);
        put32(out, static_cast<std::uint32_t>(dir.size()));
        put64(out, 0);
        out.insert(out.end(), sectors_.begin(), sectors_.end());
        std::vector<std::uint8_t> t;
        for (std::uint32_t v : table_) put32(t, v);
        // Fills the unused slots of the last table sector; they lie past the sector count, so
        // Reader does not look them up.
        t.resize(std::size_t(tableSectors) << kShift, 0xFF);
        out.insert(out.end(), t.begin(), t.end());
        return out;
    }

private:
    // Appends the bytes as consecutive sectors, links them in table_ and returns the first index,
    // or kEnd for no bytes. 1000 bytes starting at sector 5 take (1000 + 511) >> 9 = 2 sectors,
    // with the table entries 6 and kEnd.
    std::uint32_t chain(const std::vector<std::uint8_t>& bytes) {
        if (bytes.empty()) return kEnd;
        std::uint32_t first = static_cast<std::uint32_t>(table_.size());
        std::size_t count = (bytes.size() + (1u << kShift) - 1) >> kShift;
        for (std::size_t i = 0; i < count; ++i)
            table_.push_back(i + 1 == count ? kEnd : first + static_cast<std::uint32_t>(i) + 1);
        sectors_.insert(sectors_.end(), bytes.begin(), bytes.end());
        // Pads the last sector with zeros, so that sectors_ stays exactly table_.size() sectors
        // long and the next chain starts on a boundary.
        sectors_.resize(table_.size() << kShift, 0);
        return first;
    }
    // A child's entry follows directly after what precedes it in preorder, so the child counts are
    // enough for Reader to rebuild the tree.
    void entry(const Node& n, const std::string& name, std::vector<std::uint8_t>& dir) {
        dir.push_back(static_cast<std::uint8_t>(n.type));
        dir.push_back(0);
        put16(dir, static_cast<std::uint16_t>(name.size()));
        put32(dir, static_cast<std::uint32_t>(n.children.size()));
        put64(dir, n.data.size());
        put32(dir, n.type == STGTY_STREAM ? chain(n.data) : kEnd);
        put32(dir, n.stateBits);
        dir.insert(dir.end(), n.clsid, n.clsid + 16);
        dir.insert(dir.end(), name.begin(), name.end());
        for (auto& [k, v] : n.children) entry(*v, k, dir);
    }
    std::vector<std::uint32_t> table_;
    std::vector<std::uint8_t> sectors_;
};

// Checks the sizes and indexes of an image before following them. It keeps a reference to the
// vector and a pointer into it, so the image must stay unchanged while the Reader is in use.
class Reader {
public:
    Reader(const std::vector<std::uint8_t>& image) : img_(image) {}

    HRESULT read(std::shared_ptr<Node>& root) {
        if (img_.size() < kHeader || std::memcmp(img_.data(), kMagic, 8) != 0) return STG_E_INVALIDHEADER;
        const std::uint8_t* h = img_.data();
        if (get16(h + 8) != 1) return STG_E_INVALIDHEADER;
        shift_ = get16(h + 10);
        if (shift_ < 9 || shift_ > 16) return STG_E_DOCFILECORRUPT;
        count_ = get32(h + 12);
        std::uint32_t tableStart = get32(h + 16), tableSectors = get32(h + 20);
        std::uint32_t dirStart = get32(h + 24), dirLength = get32(h + 28);
        // Computed in 64 bits: a count of 0x800000 at shift 9 is 4 GiB, which would wrap to 0 in
        // 32 bits.
        std::uint64_t need = kHeader + (std::uint64_t(count_) << shift_);
        if (need > img_.size()) return STG_E_DOCFILECORRUPT;
        // The table must lie inside the counted sectors and have an entry for each of them; next()
        // does no check of its own and relies on this.
        if (tableSectors == 0 || std::uint64_t(tableStart) + tableSectors > count_ ||
            (std::uint64_t(tableSectors) << shift_) / 4 < count_)
            return STG_E_DOCFILECORRUPT;
        table_ = img_.data() + kHeader + (std::uint64_t(tableStart) << shift_);
        used_.assign(count_, false);
        // Marking the table's sectors as used first makes follow() refuse a chain that runs into
        // them.
        for (std::uint32_t i = tableStart; i < tableStart + tableSectors; ++i) {
            if (next(i) != kTable) return STG_E_DOCFILECORRUPT;
            used_[i] = true;
        }
        std::vector<std::uint8_t> dir;
        if (!follow(dirStart, dirLength, dir)) return STG_E_DOCFILECORRUPT;
        std::size_t at = 0;
        std::string name;
        // Assigned before the entries are read, so after a failure it holds a partial tree, which
        // the callers drop.
        root = std::make_shared<Node>();
        // The root must be an unnamed storage, and its entry with all descendants must use up the
        // directory to the last byte.
        if (!entry(dir, at, *root, name, 0) || root->type != STGTY_STORAGE || !name.empty() || at != dir.size())
            return STG_E_DOCFILECORRUPT;
        return S_OK;
    }

private:
    std::uint32_t next(std::uint32_t i) const { return get32(table_ + 4 * std::uint64_t(i)); }

    // Collects exactly length bytes along one chain. used_ is shared by all chains of the image,
    // so a cycle or a sector claimed twice returns false, and the loop always ends.
    bool follow(std::uint32_t start, std::uint64_t length, std::vector<std::uint8_t>& out) {
        std::uint64_t size = std::uint64_t(1) << shift_;
        // Stands before reserve(), so a damaged length cannot ask for more memory than the image's
        // sectors hold.
        if (length > (std::uint64_t(count_) << shift_)) return false;
        out.clear();
        out.reserve(length);
        std::uint32_t s = start;
        while (out.size() < length) {
            if (s >= count_ || used_[s]) return false;
            used_[s] = true;
            const std::uint8_t* p = img_.data() + kHeader + (std::uint64_t(s) << shift_);
            std::uint64_t n = std::min<std::uint64_t>(size, length - out.size());
            out.insert(out.end(), p, p + n);
            s = next(s);
        }
        // A chain that goes on after the last byte is refused too. For length 0 the loop does not
        // run, so an empty stream has to start at kEnd.
        return s == kEnd;
    }

    // Reads the entry at position at, then its children, and leaves at behind them all. at never
    // passes dir.size(), so dir.size() - at cannot wrap.
    bool entry(const std::vector<std::uint8_t>& dir, std::size_t& at, Node& n, std::string& name, int depth) {
        if (depth > kMaxDepth || dir.size() - at < kEntry) return false;
        const std::uint8_t* p = dir.data() + at;
        n.type = p[0];
        std::uint16_t nameLen = get16(p + 2);
        std::uint32_t children = get32(p + 4);
        std::uint64_t size = get64(p + 8);
        std::uint32_t start = get32(p + 16);
        n.stateBits = get32(p + 20);
        std::memcpy(n.clsid, p + 24, 16);
        at += kEntry;
        if (dir.size() - at < nameLen) return false;
        name.assign(reinterpret_cast<const char*>(dir.data() + at), nameLen);
        at += nameLen;
        if (n.type == STGTY_STREAM) {
            return children == 0 && follow(start, size, n.data);
        }
        if (n.type != STGTY_STORAGE || size != 0 || start != kEnd) return false;
        // Each child needs at least one entry's bytes: no count can lie past the directory.
        if (children > (dir.size() - at) / kEntry) return false;
        for (std::uint32_t i = 0; i < children; ++i) {
            auto c = std::make_shared<Node>();
            std::string cname;
            // The name is checked here and not inside the nested call, because the root's empty
            // name would fail validName.
            if (!entry(dir, at, *c, cname, depth + 1) || !validName(cname)) return false;
            // emplace reports false for a key already present, so two children of one name make
            // the image corrupt.
            if (!n.children.emplace(cname, c).second) return false;
        }
        return true;
    }

    const std::vector<std::uint8_t>& img_;
    std::uint32_t shift_ = 0, count_ = 0;
    const std::uint8_t* table_ = nullptr;
    std::vector<bool> used_;
};

// ReadAt takes a 32-bit count, so a larger array is refused up front. An empty array succeeds with
// an empty out, and a short read counts as a failure even when ReadAt reports success.
HRESULT readAll(LockBytes& bytes, std::vector<std::uint8_t>& out) {
    std::uint64_t size = 0;
    HRESULT h = bytes.Size(&size);
    if (FAILED(h)) return h;
    if (size > 0xFFFFFFFFu) return STG_E_DOCFILECORRUPT;
    out.assign(size, 0);
    std::uint32_t done = 0;
    if (size == 0) return S_OK;
    h = bytes.ReadAt(0, out.data(), static_cast<std::uint32_t>(size), &done);
    if (FAILED(h)) return h;
    return done == size ? S_OK : STG_E_READFAULT;
}

HRESULT writeAll(LockBytes& bytes, const std::vector<std::uint8_t>& image) {
    // Sizing first leaves no tail behind when the new image is shorter than the old one.
    HRESULT h = bytes.SetSize(image.size());
    if (FAILED(h)) return h;
    std::uint32_t done = 0;
    if (image.empty()) return S_OK;
    h = bytes.WriteAt(0, image.data(), static_cast<std::uint32_t>(image.size()), &done);
    if (FAILED(h)) return h;
    return done == image.size() ? S_OK : STG_E_WRITEFAULT;
}

// Only the two low bits count: STGM_READWRITE | STGM_TRANSACTED is 0x10002, and 0x10002 & 3 is 2,
// which is writable.
bool writableMode(std::uint32_t mode) { return (mode & 3) != STGM_READ; }

}  // namespace

// Streams ------------------------------------------------------------------

Stream::~Stream() = default;

HRESULT Stream::Read(void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (done) *done = 0;
    if (node_->detached) return STG_E_REVERTED;
    if (!buffer) return STG_E_INVALIDPOINTER;
    // At or past the end this is a success with zero bytes; the end shows only in *done.
    if (position_ >= node_->data.size()) return S_OK;
    std::uint64_t n = std::min<std::uint64_t>(count, node_->data.size() - position_);
    std::memcpy(buffer, node_->data.data() + position_, n);
    position_ += n;
    if (done) *done = static_cast<std::uint32_t>(n);
    return S_OK;
}

HRESULT Stream::Write(const void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (done) *done = 0;
    if (node_->detached) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    if (!buffer) return STG_E_INVALIDPOINTER;
    // Keeps the stream within 32 bits, and refuses before data or position have changed.
    if (position_ + count > 0xFFFFFFFFu) return STG_E_INSUFFICIENTMEMORY;
    if (count == 0) return S_OK;  // an empty stream has no bytes to copy into
    // A write past the end fills the gap with zeros: 10 bytes of data, position 20 and count 5
    // give a size of 25, with zeros at 10 to 19.
    if (position_ + count > node_->data.size()) node_->data.resize(position_ + count);
    std::memcpy(node_->data.data() + position_, buffer, count);
    position_ += count;
    if (done) *done = count;
    return S_OK;
}

HRESULT Stream::Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position) {
    if (node_->detached) return STG_E_REVERTED;
    std::int64_t base = origin == STREAM_SEEK_SET   ? 0
                        : origin == STREAM_SEEK_CUR ? static_cast<std::int64_t>(position_)
                        : origin == STREAM_SEEK_END ? static_cast<std::int64_t>(node_->data.size())
                                                    : -1;
    // An unknown origin ends here through its base of -1.
    if (base < 0) return STG_E_INVALIDFUNCTION;
    if ((move < 0 && -move > base)) return STG_E_INVALIDFUNCTION;
    // The new position may lie past the end, where Read returns nothing and Write grows the
    // stream. Moving by -5 from base 3 was refused above, since 5 > 3.
    position_ = static_cast<std::uint64_t>(base + move);
    if (position) *position = position_;
    return S_OK;
}

HRESULT Stream::SetSize(std::uint64_t size) {
    if (node_->detached) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    if (size > 0xFFFFFFFFu) return STG_E_INSUFFICIENTMEMORY;
    // The seek position is left alone, so after a cut it may lie past the end.
    node_->data.resize(size);
    return S_OK;
}

HRESULT Stream::Stat(StatStg* out) {
    if (node_->detached) return STG_E_REVERTED;
    if (!out) return STG_E_INVALIDPOINTER;
    *out = StatStg{};
    out->type = STGTY_STREAM;
    out->size = node_->data.size();
    return S_OK;
}

// Storages -----------------------------------------------------------------

Storage::~Storage() = default;

// A transacted storage works on a copy that detach() on the parent's tree does not reach, so the
// node it was copied from is checked as well.
HRESULT Storage::usable(bool forWrite) const {
    if (node_->detached || (parentNode_ && parentNode_->detached)) return STG_E_REVERTED;
    if (forWrite && !writable_) return STG_E_ACCESSDENIED;
    return S_OK;
}

HRESULT Storage::CreateStream(const std::string& name, std::uint32_t mode, std::unique_ptr<Stream>& out) {
    if (HRESULT h = usable(true); FAILED(h)) return h;
    if (!validName(name)) return STG_E_INVALIDNAME;
    auto it = node_->children.find(name);
    if (it != node_->children.end()) {
        if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
        // The element replaced may be a storage with handles open inside it; they have to be
        // flagged before the map lets go of the node.
        detach(*it->second);
        node_->children.erase(it);
    }
    auto n = std::make_shared<Node>();
    n->type = STGTY_STREAM;
    node_->children[name] = n;
    // A new stream is writable whatever access bits mode carries; usable(true) has already
    // required a writable storage.
    out.reset(new Stream(n, true));
    return S_OK;
}

HRESULT Storage::OpenStream(const std::string& name, std::uint32_t mode, std::unique_ptr<Stream>& out) {
    if (HRESULT h = usable(false); FAILED(h)) return h;
    auto it = node_->children.find(name);
    if (it == node_->children.end() || it->second->type != STGTY_STREAM) return STG_E_FILENOTFOUND;
    // The stream shares the node, so other streams open on it see its writes, while each keeps its
    // own position. Writing needs the consent of both the storage and mode.
    out.reset(new Stream(it->second, writable_ && writableMode(mode)));
    return S_OK;
}

HRESULT Storage::openChild(const std::string& name, std::uint32_t mode, bool create, std::unique_ptr<Storage>& out) {
    if (HRESULT h = usable(create); FAILED(h)) return h;
    if (!validName(name)) return STG_E_INVALIDNAME;
    auto it = node_->children.find(name);
    if (create) {
        if (it != node_->children.end()) {
            if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
            detach(*it->second);
            node_->children.erase(it);
        }
        // A created storage joins the parent's tree at once, even with STGM_TRANSACTED; only what
        // is put into it later waits for its Commit.
        it = node_->children.emplace(name, std::make_shared<Node>()).first;
    } else if (it == node_->children.end() || it->second->type != STGTY_STORAGE) {
        return STG_E_FILENOTFOUND;
    }
    std::unique_ptr<Storage> s(new Storage());
    s->parentNode_ = it->second;
    s->transacted_ = (mode & STGM_TRANSACTED) != 0;
    // A direct child shares the parent's node. A transacted one gets a copy, and parentNode_
    // remains the target of Commit and the source of Revert.
    s->node_ = s->transacted_ ? deepCopy(*it->second) : it->second;
    s->writable_ = writable_ && writableMode(mode);
    out = std::move(s);
    return S_OK;
}

HRESULT Storage::CreateStorage(const std::string& name, std::uint32_t mode, std::unique_ptr<Storage>& out) {
    return openChild(name, mode, true, out);
}

HRESULT Storage::OpenStorage(const std::string& name, std::uint32_t mode, std::unique_ptr<Storage>& out) {
    return openChild(name, mode, false, out);
}

HRESULT Storage::EnumElements(std::vector<StatStg>& out) {
    // Cleared before the check, so a failed call leaves no earlier elements in out.
    out.clear();
    if (HRESULT h = usable(false); FAILED(h)) return h;
    for (auto& [k, v] : node_->children) {
        StatStg s;
        s.name = k;
        s.type = v->type;
        s.size = v->data.size();
        std::memcpy(s.clsid, v->clsid, 16);
        s.stateBits = v->stateBits;
        out.push_back(s);
    }
    return S_OK;
}

HRESULT Storage::DestroyElement(const std::string& name) {
    if (HRESULT h = usable(true); FAILED(h)) return h;
    auto it = node_->children.find(name);
    if (it == node_->children.end()) return STG_E_FILENOTFOUND;
    detach(*it->second);
    node_->children.erase(it);
    return S_OK;
}

HRESULT Storage::RenameElement(const std::string& from, const std::string& to) {
    if (HRESULT h = usable(true); FAILED(h)) return h;
    if (!validName(to)) return STG_E_INVALIDNAME;
    auto it = node_->children.find(from);
    if (it == node_->children.end()) return STG_E_FILENOTFOUND;
    // Renaming an element to its own name also ends here, since the name is taken by the element
    // itself.
    if (node_->children.count(to)) return STG_E_FILEALREADYEXISTS;
    // Held across the erase, which invalidates the iterator and could free the node. The node
    // itself moves to the new name, so handles open on it keep working.
    auto n = it->second;
    node_->children.erase(it);
    node_->children[to] = n;
    return S_OK;
}

HRESULT Storage::SetClass(const std::uint8_t clsid[16]) {
    if (HRESULT h = usable(true); FAILED(h)) return h;
    if (!clsid) return STG_E_INVALIDPOINTER;
    std::memcpy(node_->clsid, clsid, 16);
    return S_OK;
}

// The root stores the image, a transacted sub-storage updates its parent's node in memory, and a
// direct one has nothing left to do. A sub-storage's changes therefore reach the byte array only
// when the root commits after it.
HRESULT Storage::Commit() {
    if (HRESULT h = usable(false); FAILED(h)) return h;
    if (!writable_) return S_OK;
    if (root_) {
        std::vector<std::uint8_t> image = Writer().image(*node_);
        HRESULT h = writeAll(*root_->bytes, image);
        if (SUCCEEDED(h)) h = root_->bytes->Flush();
        if (FAILED(h)) {
            // Give the byte array the previous image back; what is stored stays as it was.
            writeAll(*root_->bytes, root_->image);
            return h;
        }
        // Replaced only after write and flush have succeeded, so that a later failed commit can
        // restore an image that was fully stored.
        root_->image = std::move(image);
        return S_OK;
    }
    if (transacted_) {
        // The open objects of the parent's old subtree see the new content.
        auto copy = deepCopy(*node_);
        parentNode_->children = std::move(copy->children);
        parentNode_->data = std::move(copy->data);
        std::memcpy(parentNode_->clsid, copy->clsid, 16);
        parentNode_->stateBits = copy->stateBits;
    }
    return S_OK;
}

// The root goes back to the image it holds and a transacted sub-storage to its parent's node; on a
// direct sub-storage the call changes nothing.
HRESULT Storage::Revert() {
    if (HRESULT h = usable(false); FAILED(h)) return h;
    if (root_) {
        if (root_->image.empty()) {
            detach(*node_);
            node_ = std::make_shared<Node>();
            return S_OK;
        }
        std::shared_ptr<Node> fresh;
        // Parsed into fresh before the detach, so a failure leaves the current tree and its open
        // handles usable.
        HRESULT h = Reader(root_->image).read(fresh);
        if (FAILED(h)) return h;
        detach(*node_);
        node_ = fresh;
        return S_OK;
    }
    if (transacted_) {
        // Handles opened through this storage refuse from here on, while the storage itself goes
        // on with a new copy.
        detach(*node_);
        node_ = deepCopy(*parentNode_);
    }
    return S_OK;
}

// Merges rather than mirrors: destination elements whose names this storage lacks stay, and the
// state bits are not carried over.
HRESULT Storage::CopyTo(Storage& destination) {
    if (HRESULT h = usable(false); FAILED(h)) return h;
    if (HRESULT h = destination.usable(true); FAILED(h)) return h;
    auto copy = deepCopy(*node_);  // a copy first: the destination may lie inside this storage
    for (auto& [k, v] : copy->children) {
        auto it = destination.node_->children.find(k);
        if (it != destination.node_->children.end()) detach(*it->second);
        destination.node_->children[k] = v;
    }
    std::memcpy(destination.node_->clsid, copy->clsid, 16);
    return S_OK;
}

HRESULT Storage::Stat(StatStg* out) {
    if (HRESULT h = usable(false); FAILED(h)) return h;
    if (!out) return STG_E_INVALIDPOINTER;
    *out = StatStg{};
    out->type = STGTY_STORAGE;
    std::memcpy(out->clsid, node_->clsid, 16);
    out->stateBits = node_->stateBits;
    return S_OK;
}

// The access bits of mode are not consulted: a new file is writable. The byte array is only read
// here.
HRESULT createDocfileOnLockBytes(LockBytes& bytes, std::uint32_t mode, std::unique_ptr<Storage>& out) {
    std::unique_ptr<Storage> s(new Storage());
    s->root_ = std::make_shared<Root>();
    s->root_->bytes = &bytes;
    HRESULT h = readAll(bytes, s->root_->image);  // kept for a failed first commit
    if (FAILED(h)) return h;
    s->node_ = std::make_shared<Node>();
    s->writable_ = true;
    s->transacted_ = (mode & STGM_TRANSACTED) != 0;
    out = std::move(s);
    return S_OK;
}

HRESULT openStorageOnLockBytes(LockBytes& bytes, std::uint32_t mode, std::unique_ptr<Storage>& out) {
    std::unique_ptr<Storage> s(new Storage());
    s->root_ = std::make_shared<Root>();
    s->root_->bytes = &bytes;
    HRESULT h = readAll(bytes, s->root_->image);
    if (FAILED(h)) return h;
    // The tree is built inside s and out is assigned last, so a refused image leaves the caller's
    // out as it was.
    h = Reader(s->root_->image).read(s->node_);
    if (FAILED(h)) return h;
    s->writable_ = writableMode(mode);
    s->transacted_ = (mode & STGM_TRANSACTED) != 0;
    out = std::move(s);
    return S_OK;
}

}  // namespace pvo::storage

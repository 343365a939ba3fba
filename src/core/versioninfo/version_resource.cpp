/*
 * Extracts the version resource from a Windows executable image. The whole file is read into
 * memory. The MZ and PE headers lead to the resource data directory, and the resource tree is
 * followed through type, name and language to one data block. That block's node tree is then
 * parsed into fixed words, string tables and translations. Offsets are checked before each read,
 * so a truncated or malformed file gives nullopt or a partial result.
 */
#include "core/versioninfo/version_resource.h"

#include "core/text/charset.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace vivi::versioninfo {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kRtVersion = 16;
// The name id tried first under the version type; when it is absent, the first name entry is
// taken.
constexpr std::uint32_t kVsVersionInfoId = 1;
// The whole image is held in memory, so larger files are refused before any reading.
constexpr std::uintmax_t kMaxImageSize = 512u * 1024 * 1024;

// Reads little-endian integers; nullopt when the range leaves the buffer.
std::optional<std::uint32_t> U16(Bytes b, std::size_t at) {
    // Written as a subtraction so that an offset near the top of size_t cannot wrap: at = size - 1
    // fails, and at = size - 2 reads the last two bytes.
    if (at > b.size() || b.size() - at < 2) return std::nullopt;
    return b[at] | (b[at + 1] << 8);
}

std::optional<std::uint32_t> U32(Bytes b, std::size_t at) {
    if (at > b.size() || b.size() - at < 4) return std::nullopt;
    // The top byte is widened first because the other bytes promote to int, where 0xFF shifted by
    // 24 would not fit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}


// A NUL-terminated UTF-16LE text in [at, end); `next` gets the offset after the NUL (or end).
std::string Utf16Z(Bytes b, std::size_t at, std::size_t end, std::size_t& next) {
    std::string out;
    std::size_t i = at;
    while (i + 2 <= end) {
        char32_t c = *U16(b, i);
        i += 2;
        if (c == 0) break;
        // A high surrogate joins a following low one, so D83D then DE00 gives 0x1F600. Paired with
        // anything else, or left alone, it becomes U+FFFD, and the next unit is then read on its
        // own.
        if (c >= 0xD800 && c < 0xDC00 && i + 2 <= end) {
            char32_t low = *U16(b, i);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        charset::AppendUtf8(c, out);
    }
    next = i;
    return out;
}

// Rounds up to a multiple of four: 13 gives 16, and 16 stays 16.
std::size_t Align4(std::size_t v) { return (v + 3) & ~std::size_t{3}; }

// One node of the version-information tree: wLength, wValueLength, wType, key, value,
// children. Offsets are into the resource block, whose start is 32-bit aligned.
struct Node {
    std::string key;
    std::size_t value = 0;        // offset of the value
    std::size_t valueLength = 0;  // as stored (words for text values, bytes for binary)
    std::uint32_t type = 0;
    std::size_t children = 0;
    std::size_t end = 0;
};

std::optional<Node> ReadNode(Bytes b, std::size_t at, std::size_t limit) {
    auto length = U16(b, at);
    auto valueLength = U16(b, at + 2);
    auto type = U16(b, at + 4);
    // A length under 6 is refused, so each node spans at least its header and the walk in
    // ForEachChild always moves forward.
    if (!length || !valueLength || !type || *length < 6 || at + *length > limit)
        return std::nullopt;
    Node n;
    n.end = at + *length;
    n.valueLength = *valueLength;
    n.type = *type;
    std::size_t afterKey;
    n.key = Utf16Z(b, at + 6, n.end, afterKey);
    // The value and children offsets are clamped to the node's end, so an oversized value length
    // cannot point past it; the children then start at end, and none are read.
    n.value = std::min(Align4(afterKey), n.end);
    // Text values (type 1) count UTF-16 units of two bytes each; binary values count bytes.
    std::size_t valueBytes = n.type == 1 ? n.valueLength * 2 : n.valueLength;
    n.children = std::min(Align4(n.value + valueBytes), n.end);
    return n;
}

// Calls f on each child of a node; stops at the first malformed one.
template <typename F>
void ForEachChild(Bytes b, const Node& parent, F&& f) {
    std::size_t at = parent.children;
    // A child needs six bytes for its header. A child that does not fit ends the walk, but the
    // children already passed to f are kept.
    while (at + 6 <= parent.end) {
        auto child = ReadNode(b, at, parent.end);
        if (!child) return;
        f(*child);
        at = Align4(child->end);
    }
}

// Keys compare byte by byte after std::tolower, so "translation" matches "Translation".
bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void ReadStringFileInfo(Bytes b, const Node& sfi, VersionResource& out) {
    // Each child of StringFileInfo is one table, keyed by its translation text such as "040904E4";
    // each child of a table is one name and its value.
    ForEachChild(b, sfi, [&](const Node& table) {
        VersionResource::StringTable st;
        st.key = table.key;
        ForEachChild(b, table, [&](const Node& str) {
            std::size_t ignored;
            // Some resource compilers count the value in bytes, others in characters:
            // read up to the NUL within the node.
            std::string value =
                str.valueLength == 0 ? std::string() : Utf16Z(b, str.value, str.end, ignored);
            // Duplicate names are kept in order, and QueryStringValue takes the first of them.
            st.values.emplace_back(str.key, std::move(value));
        });
        out.stringTables.push_back(std::move(st));
    });
}

void ReadVarFileInfo(Bytes b, const Node& vfi, VersionResource& out) {
    ForEachChild(b, vfi, [&](const Node& var) {
        // Only the Translation var is read. Each 32-bit word of its value, counted in bytes and
        // bounded by the node's end, is one translation; 1 to 3 leftover bytes are ignored.
        if (!SameKey(var.key, "Translation")) return;
        std::size_t end = std::min(var.value + var.valueLength, var.end);
        for (std::size_t at = var.value; at + 4 <= end; at += 4)
            out.translations.push_back(*U32(b, at));
    });
}

// Offset in the file of a relative virtual address, through the section table.
struct Section {
    std::uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

std::optional<std::size_t> RvaToOffset(const std::vector<Section>& sections, std::uint32_t rva,
                                       std::uint32_t size, std::size_t fileSize) {
    for (const auto& s : sections) {
        // A section covers the larger of its virtual and raw sizes, but only its raw part exists
        // in the file. The first section that contains rva decides, even when the range then
        // fails.
        std::uint64_t span = std::max(s.virtualSize, s.rawSize);
        if (rva < s.virtualAddress || rva - s.virtualAddress >= span) continue;
        std::uint64_t delta = rva - s.virtualAddress;
        if (delta + size > s.rawSize) return std::nullopt;
        // With virtualAddress 0x3000 and rawOffset 0x1400, rva 0x3010 maps to file offset 0x1410.
        // The 64-bit sums keep rva + size from wrapping.
        std::uint64_t off = std::uint64_t{s.rawOffset} + delta;
        if (off + size > fileSize) return std::nullopt;
        return static_cast<std::size_t>(off);
    }
    return std::nullopt;
}

// The entry of a resource directory with the given id (or the first one when id is empty).
// Returns the entry's OffsetToData field.
std::optional<std::uint32_t> FindEntry(Bytes rsrc, std::uint32_t dir,
                                       std::optional<std::uint32_t> id) {
    auto named = U16(rsrc, std::size_t{dir} + 12);
    auto ids = U16(rsrc, std::size_t{dir} + 14);
    if (!named || !ids) return std::nullopt;
    // A directory is a 16-byte header that ends with the counts of named and id entries, followed
    // by 8-byte entries.
    std::size_t count = *named + *ids;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = std::size_t{dir} + 16 + i * 8;
        auto name = U32(rsrc, entry);
        auto data = U32(rsrc, entry + 4);
        if (!name || !data) return std::nullopt;
        // Without an id, the first entry is returned whatever its kind; with an id, named entries
        // (high bit set) never match.
        if (!id) return *data;
        if (!(*name & 0x80000000u) && *name == *id) return *data;
    }
    return std::nullopt;
}

// Directory entry OffsetToData: a sub-directory when the high bit is set.
std::optional<std::uint32_t> SubDirectory(std::optional<std::uint32_t> entry) {
    // A leaf data entry (high bit clear) is not a directory and gives nullopt; the remaining bits
    // are an offset within the resource data.
    if (!entry || !(*entry & 0x80000000u)) return std::nullopt;
    return *entry & 0x7FFFFFFFu;
}

}  // namespace

std::optional<VersionResource> ParseVersionInfo(Bytes block) {
    auto root = ReadNode(block, 0, block.size());
    // The fixed information is 13 words, that is 52 bytes.
    if (!root || !SameKey(root->key, "VS_VERSION_INFO") || root->valueLength < 52)
        return std::nullopt;
    VersionResource out;
    for (std::size_t i = 0; i < out.fixed.size(); ++i) {
        auto w = U32(block, root->value + i * 4);
        // Each word must also lie inside the root node, not only inside the block.
        if (!w || root->value + i * 4 + 4 > root->end) return std::nullopt;
        out.fixed[i] = *w;
    }
    if (out.fixed[0] != kFixedSignature) return std::nullopt;
    // Children with other keys are skipped; a block without StringFileInfo or VarFileInfo still
    // succeeds, with empty lists.
    ForEachChild(block, *root, [&](const Node& child) {
        if (SameKey(child.key, "StringFileInfo"))
            ReadStringFileInfo(block, child, out);
        else if (SameKey(child.key, "VarFileInfo"))
            ReadVarFileInfo(block, child, out);
    });
    return out;
}

std::optional<VersionResource> ReadPeVersionResource(Bytes image) {
    // The DOS header is 0x40 bytes long, and its word at 0x3C gives the offset of the PE
    // signature.
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return std::nullopt;
    auto peAt = U32(image, 0x3C);
    if (!peAt) return std::nullopt;
    std::size_t pe = *peAt;
    auto sig = U32(image, pe);
    if (!sig || *sig != 0x00004550) return std::nullopt;  // "PE\0\0"
    std::size_t coff = pe + 4;
    auto sectionCount = U16(image, coff + 2);
    auto optionalSize = U16(image, coff + 16);
    auto characteristics = U16(image, coff + 18);
    if (!sectionCount || !optionalSize || !characteristics) return std::nullopt;
    // Only programs: a DLL, or an image not marked executable, has no program version.
    if (!(*characteristics & 0x0002) || (*characteristics & 0x2000)) return std::nullopt;

    std::size_t opt = coff + 20;
    auto magic = U16(image, opt);
    if (!magic || (*magic != 0x10B && *magic != 0x20B)) return std::nullopt;
    // Magic 0x10B is PE32 and 0x20B is PE32+; their data-directory count sits 92 and 108 bytes
    // into the optional header.
    std::size_t dirCountAt = opt + (*magic == 0x10B ? 92 : 108);
    std::size_t dirsAt = dirCountAt + 4;
    auto dirCount = U32(image, dirCountAt);
    // Directory 2 is the resource table, so at least three 8-byte entries must exist and must end
    // within the declared optional header.
    if (!dirCount || *dirCount < 3 || dirsAt + 3 * 8 > opt + *optionalSize) return std::nullopt;
    auto rsrcRva = U32(image, dirsAt + 2 * 8);
    auto rsrcSize = U32(image, dirsAt + 2 * 8 + 4);
    if (!rsrcRva || !rsrcSize || *rsrcRva == 0 || *rsrcSize == 0) return std::nullopt;

    std::vector<Section> sections;
    // Section headers follow the optional header, 40 bytes each; a header cut off by the end of
    // the file fails the whole read.
    std::size_t table = opt + *optionalSize;
    for (std::size_t i = 0; i < *sectionCount; ++i) {
        std::size_t s = table + i * 40;
        auto vsize = U32(image, s + 8), va = U32(image, s + 12), raw = U32(image, s + 16),
             rawOff = U32(image, s + 20);
        if (!vsize || !va || !raw || !rawOff) return std::nullopt;
        sections.push_back({*va, *vsize, *raw, *rawOff});
    }

    // At least 16 bytes, one directory header, must map into the file.
    auto rsrcOffset = RvaToOffset(sections, *rsrcRva, 16, image.size());
    if (!rsrcOffset) return std::nullopt;
    // The directory tree's offsets are relative to the start of the resource data; bound
    // them by the resource data's extent in the file.
    Bytes rsrc =
        image.subspan(*rsrcOffset, std::min<std::size_t>(*rsrcSize, image.size() - *rsrcOffset));
    auto typeDir = SubDirectory(FindEntry(rsrc, 0, kRtVersion));
    if (!typeDir) return std::nullopt;
    auto nameEntry = FindEntry(rsrc, *typeDir, kVsVersionInfoId);
    if (!nameEntry) nameEntry = FindEntry(rsrc, *typeDir, std::nullopt);
    auto nameDir = SubDirectory(nameEntry);
    if (!nameDir) return std::nullopt;
    auto leaf = FindEntry(rsrc, *nameDir, std::nullopt);
    if (!leaf || (*leaf & 0x80000000u)) return std::nullopt;
    // The data entry holds an RVA into the whole image, not an offset into the resource data, so
    // it is mapped through the sections again.
    auto dataRva = U32(rsrc, *leaf);
    auto dataSize = U32(rsrc, std::size_t{*leaf} + 4);
    if (!dataRva || !dataSize) return std::nullopt;
    auto dataOffset = RvaToOffset(sections, *dataRva, *dataSize, image.size());
    if (!dataOffset) return std::nullopt;
    return ParseVersionInfo(image.subspan(*dataOffset, *dataSize));
}

std::optional<VersionResource> ReadPeVersionResourceFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxImageSize) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A short read gives nullopt rather than a partly filled buffer.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return ReadPeVersionResource(bytes);
}

}  // namespace vivi::versioninfo

/*
 * Builds in memory a minimal PE image whose only section, ".rsrc", holds one version resource, so
 * the version reader can be tested without real executables. BuildVersionInfoBlock writes the
 * VS_VERSION_INFO tree from a PeVersionSpec. BuildPe puts that block under a three-level resource
 * directory and writes the DOS, COFF, optional and section headers around it. WriteFile saves the
 * bytes to disk. All multi-byte values are little-endian.
 */
#include "pe_fixture.h"

#include <fstream>

namespace vivi::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first (little-endian); any bits above the low 16 are dropped.
void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Overwrites bytes already present at `at`; the caller must make sure at + 1 is inside the buffer.
void Set16(Bytes& b, size_t at, std::uint32_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
void Set32(Bytes& b, size_t at, std::uint32_t v) {
    Set16(b, at, v & 0xFFFF);
    Set16(b, at + 2, v >> 16);
}
// Version-info nodes and their children must start on 4-byte boundaries.
void Pad4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}

// UTF-8 to UTF-16LE with a final NUL (Basic Multilingual Plane is enough here).
Bytes Utf16Z(const std::string& s) {
    // A lead byte below 0x80 is one byte, below 0xE0 starts a two-byte sequence, and any other
    // starts a three-byte one. For example, "ñ" (0xC3 0xB1) gives (0x03 << 6) | 0x31 = 0xF1.
    Bytes out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        std::uint32_t cp;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if (c < 0xE0) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            i += 2;
        } else {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            i += 3;
        }
        Put16(out, cp);
    }
    Put16(out, 0);
    return out;
}

// Writes one node: its length, value length, type, NUL-terminated key, padding, the value, and
// then each child on a 4-byte boundary.
Bytes Node(const std::string& key, const Bytes& value, std::uint16_t valueLength,
           std::uint16_t type, const std::vector<Bytes>& children) {
    Bytes b;
    Put16(b, 0);
    Put16(b, valueLength);
    Put16(b, type);
    Bytes k = Utf16Z(key);
    b.insert(b.end(), k.begin(), k.end());
    Pad4(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const auto& c : children) {
        Pad4(b);
        b.insert(b.end(), c.begin(), c.end());
    }
    // The length is patched in last, once the node's full size is known. It counts the node's own
    // bytes and its children, but not any padding after the last child.
    Set16(b, 0, static_cast<std::uint32_t>(b.size()));
    return b;
}

}  // namespace

std::vector<std::uint8_t> BuildVersionInfoBlock(const PeVersionSpec& spec) {
    Bytes fixed;
    // Each 32-bit half holds two 16-bit parts; for example, 1.3 gives ms = 0x00010003.
    const std::uint32_t ms = (spec.major << 16) | spec.minor,
                        ls = (spec.release << 16) | spec.build;
    // Thirteen DWORDs, 52 bytes, which is the value length given to the root node below. The two
    // version pairs are repeated, and the file type is 2 when spec.dll is set and 1 otherwise.
    for (std::uint32_t w : {0xFEEF04BDu, 0x00010000u, ms, ls, ms, ls, 0x3Fu, spec.flags,
                            0x00040004u, spec.dll ? 2u : 1u, 0u, 0u, 0u})
        Put32(fixed, w);
    std::vector<Bytes> tables;
    for (const auto& t : spec.tables) {
        std::vector<Bytes> strings;
        for (const auto& [name, value] : t.values) {
            Bytes v = Utf16Z(value);
            // A string's value length counts 16-bit units including the NUL, so "1.0" gives 4.
            strings.push_back(Node(name, v, static_cast<std::uint16_t>(v.size() / 2), 1, {}));
        }
        tables.push_back(Node(t.key, {}, 0, 1, strings));
    }
    std::vector<Bytes> children;
    // StringFileInfo and VarFileInfo are written only when the spec has content for them.
    if (!tables.empty()) children.push_back(Node("StringFileInfo", {}, 0, 1, tables));
    if (!spec.translations.empty()) {
        Bytes pairs;
        for (auto [lang, cp] : spec.translations) {
            Put16(pairs, lang);
            Put16(pairs, cp);
        }
        // Unlike string values, the Translation value length counts bytes: 4 for each pair.
        Bytes var = Node("Translation", pairs, static_cast<std::uint16_t>(pairs.size()), 0, {});
        children.push_back(Node("VarFileInfo", {}, 0, 1, {var}));
    }
    return Node("VS_VERSION_INFO", fixed, 52, 0, children);
}

std::vector<std::uint8_t> BuildPe(const PeVersionSpec& spec) {
    // The headers fill the first 0x200 bytes of the file, and the resource section follows both in
    // the file and at RVA 0x1000.
    constexpr std::uint32_t kPe = 0x40, kRawOffset = 0x200, kRva = 0x1000;
    const std::uint32_t optionalSize = spec.pe32plus ? 240 : 224;
    const std::uint32_t dataDirs = spec.pe32plus ? 112 : 96;

    // The resource tree: type 16 -> name 1 -> language 0x409 -> data entry -> block.
    Bytes rsrc;
    // Each level is a 16-byte directory header with zero named entries and one ID entry, followed
    // by an 8-byte entry, for 24 (0x18) bytes in all.
    auto dir = [&](std::uint32_t id, std::uint32_t target) {
        for (int i = 0; i < 3; ++i) Put32(rsrc, 0);
        Put16(rsrc, 0);
        Put16(rsrc, 1);
        Put32(rsrc, id);
        Put32(rsrc, target);
    };
    // A set high bit marks the target as another directory. The levels sit at 0, 0x18 and 0x30,
    // the data entry at 0x48, and the block at 0x58.
    dir(16, 0x80000000u | 0x18);
    dir(1, 0x80000000u | 0x30);
    dir(0x409, 0x48);
    const Bytes block = BuildVersionInfoBlock(spec);
    // The data entry gives an RVA, not a section offset, so the section's RVA is added to the
    // block's offset 0x58.
    Put32(rsrc, kRva + 0x58);
    Put32(rsrc, static_cast<std::uint32_t>(block.size()));
    Put32(rsrc, 0);
    Put32(rsrc, 0);
    rsrc.insert(rsrc.end(), block.begin(), block.end());

    // The header buffer is exactly kRawOffset long, so the section's bytes appended at the end
    // start at its raw offset.
    Bytes pe(kRawOffset, 0);
    pe[0] = 'M';
    pe[1] = 'Z';
    // The DOS header's pointer at 0x3C leads to the PE signature at 0x40.
    Set32(pe, 0x3C, kPe);
    Set32(pe, kPe, 0x00004550);
    const size_t coff = kPe + 4, opt = coff + 20, section = opt + optionalSize;
    Set16(pe, coff, spec.pe32plus ? 0x8664 : 0x14C);
    Set16(pe, coff + 2, 1);
    Set16(pe, coff + 16, optionalSize);
    // 0x2000 is set only for a DLL.
    Set16(pe, coff + 18, 0x0102 | (spec.dll ? 0x2000 : 0));
    Set16(pe, opt, spec.pe32plus ? 0x20B : 0x10B);
    // The directory count sits in the 4 bytes just before the data directories. The resource
    // directory is entry 2, at 2 × 8 = 16 bytes in.
    Set32(pe, opt + dataDirs - 4, 16);
    Set32(pe, opt + dataDirs + 16, kRva);
    Set32(pe, opt + dataDirs + 20, static_cast<std::uint32_t>(rsrc.size()));
    const char name[] = ".rsrc";
    for (size_t i = 0; i < 5; ++i) pe[section + i] = name[i];
    Set32(pe, section + 8, static_cast<std::uint32_t>(rsrc.size()));
    Set32(pe, section + 12, kRva);
    Set32(pe, section + 16, static_cast<std::uint32_t>(rsrc.size()));
    Set32(pe, section + 20, kRawOffset);
    pe.insert(pe.end(), rsrc.begin(), rsrc.end());
    return pe;
}

// The temporary stream is closed at the end of the statement, which flushes the file.
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vivi::test

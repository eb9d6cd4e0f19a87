/*
 * Packs listing entries into small fixed records, with each name and link target back to back in
 * shared text blocks, and unpacks one record at a time into the caller's find data. Adding an
 * entry reserves and copies its text before the record is appended, so a failed add leaves the
 * entries as they were. A record finds its text again by block number and offset, which stay right
 * because nothing here moves or frees a block.
 */
#include "inet/core/findlist.h"

#include <algorithm>
#include <cstring>

namespace skwinet {

namespace {

void splitFileTime(uint64_t t, FILETIME& out)
{
    out.dwLowDateTime = static_cast<DWORD>(t & 0xffffffffu);
    out.dwHighDateTime = static_cast<DWORD>(t >> 32);
}

} // namespace

char* FindList::reserve(size_t bytes, uint32_t& block, uint32_t& offset)
{
    // A text that does not fit leaves the block's tail unused: with 4000 of 4096 bytes taken, 200
    // more go to offset 0 of a new 8192-byte block.
    if (m_blocks.empty() || m_used + bytes > m_blockSize) {
        // Block numbers thus end at 4095, the most that Record's 12-bit field holds.
        if (m_blocks.size() == MostBlocks)
            return nullptr;
        // Each block doubles the last, so a small listing stays small and a large one
        // needs few blocks; a block of the largest size holds any one entry's text.
        m_blockSize = std::min(LargestBlock, m_blockSize ? m_blockSize * 2 : SmallestBlock);
        while (m_blockSize < bytes)
            m_blockSize *= 2;
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_blockSize));
        m_textBytes += m_blockSize;
        m_used = 0;
    }
    block = static_cast<uint32_t>(m_blocks.size() - 1);
    offset = static_cast<uint32_t>(m_used);
    char* at = m_blocks.back().get() + m_used;
    m_used += bytes;
    return at;
}

bool FindList::add(const ListEntry& e)
{
    Record r{};
    r.size = e.size;
    r.lastWrite = e.lastWrite;
    r.dir = e.isDir;
    r.link = e.isLink;
    r.readOnly = e.readOnly;
    const size_t name = std::min(e.name.size(), static_cast<size_t>(FIND_NAME_SIZE - 1));
    const size_t target =
        e.isLink && e.linkTarget.size() < sizeof(WIN32_FIND_DATAA::cLinkTarget) ? e.linkTarget.size()
                                                                                : 0;
    r.nameLength = static_cast<uint32_t>(name);
    r.targetLength = static_cast<uint32_t>(target);
    uint32_t block = 0, offset = 0;
    // With no text at all nothing is reserved, and the null pointer is then no failure.
    char* text = name + target ? reserve(name + target, block, offset) : nullptr;
    if (name + target && !text)
        return false;
    if (text) {
        std::memcpy(text, e.name.data(), name);
        std::memcpy(text + name, e.linkTarget.data(), target);
    }
    r.block = block;
    r.offset = offset;
    m_records.push_back(r);
    return true;
}

void FindList::fill(size_t i, WIN32_FIND_DATAA& d) const
{
    const Record& r = m_records[i];
    d.dwFileAttributes = r.dir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (r.readOnly)
        d.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    d.dwReserved0 = 0;
    d.dwReserved1 = 0;
    if (r.link) {
        d.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        d.dwReserved0 = IO_REPARSE_TAG_SYMLINK;
    }
    // The listing gives one time, the last write; the other two are the same.
    splitFileTime(r.lastWrite, d.ftLastWriteTime);
    d.ftCreationTime = d.ftLastWriteTime;
    d.ftLastAccessTime = d.ftLastWriteTime;
    // A size of 5 GiB (5368709120) splits into high 1 and low 1073741824.
    d.nFileSizeHigh = static_cast<DWORD>(r.size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(r.size & 0xffffffffu);
    // A record without text may exist before any block does, so m_blocks must not be indexed for
    // it.
    const char* text = r.nameLength + r.targetLength ? m_blocks[r.block].get() + r.offset : "";
    std::memcpy(d.cFileName, text, r.nameLength);
    d.cFileName[r.nameLength] = '\0';
    std::memcpy(d.cLinkTarget, text + r.nameLength, r.targetLength);
    d.cLinkTarget[r.targetLength] = '\0';
    std::memset(d.cAlternateFileName, 0, sizeof d.cAlternateFileName);
}

size_t FindList::heapBytes() const
{
    // Counts capacity, not use: spare records and unused block tails are included.
    return m_records.capacity() * sizeof(Record) + m_textBytes +
           m_blocks.capacity() * sizeof(m_blocks[0]);
}

} // namespace skwinet

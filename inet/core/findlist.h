#pragma once
// The entries of one listing as a find handle keeps them until the caller has read them:
// a few fixed fields per entry and the name's bytes (with a link's target where the
// listing gives one) in shared text blocks, so that a listing costs what it holds, not
// the size of the find data the caller reads it through.
#include "inet/core/listparse.h"
#include "inet/wininettypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace skwinet {

class FindList
{
public:
    // Adds an entry whose name fits the find data (shorter than FIND_NAME_SIZE, no NUL);
    // a link target that does not fit its field is left out rather than cut, since a cut
    // target names another path. False when the text space is exhausted (4 GiB).
    bool add(const ListEntry& entry);
    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    // Entry i written into the caller's find data: the fixed fields, the name and the
    // link target each up to their NUL. Bytes after those NULs are not touched, as
    // callers read the fields up to their first NUL.
    void fill(size_t i, WIN32_FIND_DATAA& data) const;
    // The memory the list holds, for the benchmarks.
    size_t heapBytes() const;

private:
    struct Record
    {
        uint64_t size;
        uint64_t lastWrite;
        uint32_t block : 12;  // text block
        uint32_t offset : 20; // within it
        uint32_t nameLength : 12;
        uint32_t targetLength : 9;
        uint32_t dir : 1;
        uint32_t link : 1;
        uint32_t readOnly : 1;
    };
    static_assert(sizeof(Record) == 24);
    // Text blocks grow from a few KiB (most listings are small) to this size; an entry's
    // text never spans two blocks.
    static constexpr size_t LargestBlock = size_t(1) << 20;
    static constexpr size_t SmallestBlock = size_t(1) << 12;
    static constexpr size_t MostBlocks = size_t(1) << 12;

    char* reserve(size_t bytes, uint32_t& block, uint32_t& offset);

    std::vector<Record> m_records;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockSize = 0; // of the last block
    size_t m_used = 0;      // bytes of the last block in use
    size_t m_textBytes = 0; // all blocks' sizes
};

} // namespace skwinet

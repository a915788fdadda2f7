#pragma once
// FastDeflate: a deflate encoder for pictures that are mostly grain, as the
// effect's output is. It looks for no repeated strings at all, only for runs
// of one byte value (a match at distance 1), and codes the bytes and runs
// with Huffman codes fitted to each block. On grainy pictures, where the
// string search of a general deflate finds almost nothing, the output is as
// small as zlib's at its fast levels and comes several times faster; on flat
// areas the runs still fold them.
//
// The output is raw deflate (no zlib frame), a sequence of blocks that any
// inflater reads. It depends only on the bytes given, so a caller that cuts
// its data into the same pieces gets the same stream on any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends to out the deflate blocks for data[0, size). With last the final
// block is marked final and the stream ends there; without it the blocks end
// with an empty stored block (what zlib calls a sync flush), so that the
// output ends on a byte boundary and the next piece can follow it directly
// (an empty piece that is not the last writes nothing).
void FastDeflate(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>& out);

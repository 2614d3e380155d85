#pragma once

// How the process's allocator keeps the memory the program frees: the one place that decides it.
//
// By default the allocator adapts on its own: it hands large blocks back to the system as soon as
// they are freed and trims a thread's heap whenever its free top grows past a threshold that moves
// with the blocks it has seen. A program that reuses buffers of some hundred kilobytes (network
// reads, reply bodies, decoded bitmaps, parse trees) then pays for fresh pages on every use: each
// first touch of a page is a fault the kernel answers with a zeroed page, which on a virtual machine
// costs tens of microseconds. Instead, blocks up to kMapThreshold come from the heap, and a heap
// keeps up to kTrimThreshold of free memory at its top for the next use.
//
// Settled before main() runs in every program that links the platform (the link pulls this in, see
// platform/base/CMakeLists.txt); settleProcessMemory() may be called again, it changes nothing.

#include <cstddef>

namespace base {

inline constexpr size_t kMapThreshold = size_t{32} << 20;
inline constexpr size_t kTrimThreshold = size_t{64} << 20;

// Applies the settings above (idempotent). True when the allocator took them.
bool settleProcessMemory();

// A block of kMapThreshold bytes or more is mapped afresh for each allocation and unmapped when
// freed, so every page of it is touched for the first time, at a fault per 4 KB page. For such a
// block (all of `bytes` about to be used) this asks the kernel for 2 MB pages: one fault for 512
// small ones, the same zeroing. Smaller blocks live in the heap and are reused; advice there would
// make the kernel zero 2 MB where a few KB are wanted, so they are left alone.
void adviseMappedBlock(void* block, size_t bytes) noexcept;

// Blocks of kLargeBlockBytes, aligned to their size and asked to be 2 MB pages, for an allocator of
// its own that fills them (a large parse tree's block). A first touch costs one fault per block
// instead of 512. A block given back is kept, up to kKeptLargeBlocks, for the next taker: it is
// neither faulted nor zeroed again. Any thread may take or give back.
inline constexpr size_t kLargeBlockBytes = size_t{2} << 20;
inline constexpr size_t kKeptLargeBlocks = 16;

// A block, or null when the system has no memory for one. Its contents are unspecified.
void* takeLargeBlock() noexcept;
// Ends the use of a block takeLargeBlock() gave.
void giveBackLargeBlock(void* block) noexcept;
// Bytes of the blocks taken and not given back.
size_t largeBlockBytesInUse() noexcept;

// Pieces of kPieceBytes, for an allocator of its own that fills many of them one after another (the
// chunks of a parse tree of some hundred kilobytes). They are cut from large blocks kept for them
// alone, at most kPieceBlocks: the first piece cut from a block faults the whole block in as one
// 2 MB page, where the pieces' 4 KB pages would each be a fault of their own, and a piece given back
// serves the next taker as it is. The blocks stay with the process. Any thread may take or give back.
inline constexpr size_t kPieceBytes = size_t{64} << 10;
inline constexpr size_t kPieceBlocks = 2;

// A piece, aligned to kPieceBytes, or null when all of them are in use or the system has no memory for a
// block; the caller then takes its memory from the heap. Its contents are unspecified.
void* takePiece() noexcept;
// Ends the use of a piece takePiece() gave.
void giveBackPiece(void* piece) noexcept;
// Bytes of the pieces taken and not given back.
size_t pieceBytesInUse() noexcept;

}  // namespace base

// The word record store: up to 20 stores of variable-length byte strings addressed by index,
// each in one block of conventional memory from DOS, laid out byte by byte in that memory.
// Arguments by reference; each service reports through its status word.
#pragma once

#include <cstdint>

#include "platform/base/text.h"

namespace qm {

inline constexpr int16_t kStoreSlots = 20;
inline constexpr int32_t kStoreMaxEntries = 13050;

// op 1 creates the store of `slot` with `size` bytes and indexes 0 to `last_index` (`size`
// becomes the free bytes of its data pages); op 5 releases every store; other ops -1.
void StoreControl(int16_t& op, int16_t& slot, int32_t& size, int16_t& last_index, int16_t& status);
// Element `index` becomes a copy of `text` (an empty text empties it).
void StorePut(int16_t& slot, int16_t& index, Text& text, int16_t& status);
// Copies element `index` into `buffer`, cut to its length or padded with blanks; `length` is
// the number of bytes copied, or the element's length when `buffer` is empty.
void StoreGet(int16_t& length, int16_t& slot, int16_t& index, Text& buffer, int16_t& status);

// Forgets every descriptor (a new program start); the memory itself is not touched.
void ResetWordStoreState();

}  // namespace qm
